/*
 * Checks the speed-limit arithmetic and the pacing loop of the throttle. Per-stream rates, debt
 * and piece sizes are tested as tables of cases, including saturation at the uint64 maximum.
 * pace_window is driven through ThrottleHooks by a FakeClock whose time moves only when the
 * throttle sleeps, so every recorded sleep and total is exact.
 */
#include "transfer/throttle.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace {

using namespace std::chrono;
using dz::ThrottleHooks;

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

TEST(Throttle, RatePerStreamSharesTheLimitAndSaturates) {
  struct Case {
    std::optional<std::uint64_t> kbps;
    std::uint64_t shares;
    std::uint64_t rate;
  };
  // The limit is in KiB/s, split evenly over the shares: {800, 8} is 819,200 bytes over 8, giving
  // 102,400 per stream. In {kMax / 1024 + 1, 2}, the multiplication by 1024 saturates to kMax
  // before halving.
  const Case cases[] = {
      {std::nullopt, 1, 0},
      {0, 8, 0},
      {100, 1, 102'400},
      {800, 8, 102'400},
      {100, 0, 102'400},  // no chunks counts as one share
      {1, 4096, 1},       // never rounds a limit down to "none"
      {kMax, 1, kMax},    // KiB to bytes saturates
      {kMax / 1024 + 1, 2, kMax / 2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dz::stream_rate_limit(c.kbps, c.shares), c.rate)
        << c.kbps.value_or(0) << " KiB/s over " << c.shares;
  }
}

TEST(Throttle, DebtIsTheTimeTheWindowsBytesStillNeed) {
  struct Case {
    std::uint64_t bytes;
    nanoseconds elapsed;
    std::uint64_t rate;
    nanoseconds debt;
  };
  // Debt is what the bytes need at the rate, minus the time already spent. With {102'400, 400 ms},
  // one second is needed, so 600 ms remain. With {1, 0, 3}, a third of a second truncates to
  // 333,333,333 ns.
  const Case cases[] = {
      {102'400, milliseconds(0), 102'400, seconds(1)},
      {102'400, milliseconds(400), 102'400, milliseconds(600)},
      {102'400, seconds(2), 102'400, nanoseconds(0)},  // slower than the limit: no debt
      {1 << 20, nanoseconds(0), 0, nanoseconds(0)},    // no limit
      {0, nanoseconds(0), 1, nanoseconds(0)},
      {1, nanoseconds(0), 3, nanoseconds(333'333'333)},
      {kMax, nanoseconds(0), 1, nanoseconds::max()},  // saturates
      {kMax, nanoseconds(0), kMax, seconds(1)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dz::throttle_debt(c.bytes, c.elapsed, c.rate), c.debt)
        << c.bytes << " bytes after " << c.elapsed.count() << " ns at " << c.rate;
  }
}

TEST(Throttle, APieceIsHalfAWindowsWorthRoundedUp) {
  struct Case {
    std::uint64_t rate;
    nanoseconds window;
    std::uint64_t piece;
  };
  // Half a 500 ms window is 250 ms. So 8192 B/s gives 2048, and 1'000'007 B/s gives 250,001.75,
  // rounded up to 250,002.
  const Case cases[] = {
      {0, milliseconds(500), kMax},  // no limit: the whole block at once
      {8192, milliseconds(500), 2048}, {1'000'007, milliseconds(500), 250'002},
      {32, milliseconds(500), 8},      {1, milliseconds(500), 1},
      {100, nanoseconds(0), 1},  // never an empty piece
      {kMax, hours(1), kMax},    // saturates
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dz::paced_piece_bytes(c.rate, c.window), c.piece)
        << c.rate << " B/s over " << c.window.count() << " ns";
  }
}

// A fake clock that only moves when the throttle sleeps.
struct FakeClock {
  ThrottleHooks::Clock::time_point now{};
  std::vector<nanoseconds> sleeps;
  std::uint64_t rate = 0;
  std::size_t stop_after_sleeps = std::numeric_limits<std::size_t>::max();

  ThrottleHooks hooks() {
    ThrottleHooks h;
    h.rate = [this] { return rate; };
    h.now = [this] { return now; };
    // Each sleep advances now by its length, so pace_window sees the time pass. Returning false
    // once stop_after_sleeps sleeps are recorded stands for a stop request.
    h.sleep = [this](nanoseconds d) {
      sleeps.push_back(d);
      now += d;
      return sleeps.size() < stop_after_sleeps;
    };
    return h;
  }
  nanoseconds slept() const {
    nanoseconds total{0};
    for (auto d : sleeps) total += d;
    return total;
  }
};

TEST(Throttle, ALargeBlockIsPaidInFullInShortSlices) {
  FakeClock clock;
  clock.rate = 100 * 1024;
  const auto start = clock.now;
  EXPECT_TRUE(dz::pace_window(clock.hooks(), start, 1 << 20, milliseconds(100)));
  EXPECT_EQ(clock.slept(), milliseconds(10'240));  // 1 MiB at 100 KiB/s
  // 1 MiB at 102,400 B/s is 10.24 s. In slices of at most 100 ms, that is 102 full slices plus one
  // of 40 ms.
  EXPECT_EQ(clock.sleeps.size(), 103u);
  for (auto d : clock.sleeps) EXPECT_LE(d, milliseconds(100));
}

TEST(Throttle, TimeAlreadySpentInTheWindowCounts) {
  FakeClock clock;
  clock.rate = 1000;
  const auto start = clock.now;
  // 750 ms have already passed, and 1000 bytes at 1000 B/s need one second, so only 250 ms are
  // slept.
  clock.now += milliseconds(750);
  EXPECT_TRUE(dz::pace_window(clock.hooks(), start, 1000, milliseconds(100)));
  EXPECT_EQ(clock.slept(), milliseconds(250));
}

TEST(Throttle, NoLimitOrAHugeOneNeverSleeps) {
  for (std::uint64_t rate : {std::uint64_t{0}, kMax}) {
    FakeClock clock;
    clock.rate = rate;
    EXPECT_TRUE(dz::pace_window(clock.hooks(), clock.now, 1 << 30, milliseconds(100)));
    EXPECT_TRUE(clock.sleeps.empty()) << rate;
  }
}

TEST(Throttle, AStopBetweenSlicesEndsTheWait) {
  FakeClock clock;
  clock.rate = 1024;
  clock.stop_after_sleeps = 3;
  EXPECT_FALSE(dz::pace_window(clock.hooks(), clock.now, 1 << 20, milliseconds(100)));
  EXPECT_EQ(clock.sleeps.size(), 3u);
}

TEST(Throttle, LiftingTheLimitEndsTheWaitAtTheNextSlice) {
  FakeClock clock;
  clock.rate = 1024;
  ThrottleHooks hooks = clock.hooks();
  auto sleep = hooks.sleep;
  hooks.sleep = [&](nanoseconds d) {
    // The check runs before the inner sleep records anything, so the limit is lifted during the
    // second sleep. The wait then ends with two sleeps.
    if (clock.sleeps.size() == 1) clock.rate = 0;
    return sleep(d);
  };
  EXPECT_TRUE(dz::pace_window(hooks, clock.now, 1 << 20, milliseconds(100)));
  EXPECT_EQ(clock.sleeps.size(), 2u);
}

}  // namespace
