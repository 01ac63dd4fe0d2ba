// The per-block step of both stream kinds (write_block): writing, pacing under a speed limit and
// progress reports, with a fake clock; and the progress a limited download shows in the list.
#include "transfer/transfer_stream.h"

#include <gtest/gtest.h>

#include <limits>
#include <set>

#include "download_manager/manager_transfer_host.h"
#include "engine/http_client.h"
#include "support/files.h"
#include "support/transfer_fixture.h"
#include "transfer/target_file.h"

namespace {

using namespace std::chrono;
using dz::BlockOutcome;
using dz::DownloadItem;
using dz::ThrottleHooks;
using dz::test::pattern_bytes;
using dz::test::Reply;

using TransferStream = dz::test::TransferTest;

// A clock that only moves when the throttle sleeps.
struct FakeClock {
  ThrottleHooks::Clock::time_point now{};
  std::uint64_t rate = 0;
  std::size_t sleeps = 0;
  std::size_t stop_after_sleeps = std::numeric_limits<std::size_t>::max();

  ThrottleHooks hooks() {
    ThrottleHooks h;
    h.rate = [this] { return rate; };
    h.now = [this] { return now; };
    h.sleep = [this](nanoseconds d) {
      now += d;
      return ++sleeps < stop_after_sleeps;
    };
    return h;
  }
};

struct Report {
  nanoseconds at;
  std::uint64_t position;
  double speed;
};

class WriteBlock : public TransferStream {
 protected:
  WriteBlock() {
    timings_.progress_window = milliseconds(500);
    timings_.throttle_slice = milliseconds(100);
  }

  // Hands one block of `size` pattern bytes to write_block at position 0 of a fresh file.
  BlockOutcome write(std::uint64_t size) {
    reports_.clear();
    std::filesystem::remove(target());
    auto file = dz::TargetFile::create_new(target().string()).file;
    EXPECT_TRUE(file) << file.error();
    dz::RunFile run_file(target().string(), std::nullopt);
    const dz::TransferContext context{host_, item_, client_, stop_, timings_, run_file};
    counters_ = dz::StreamCounters{};
    counters_.window_start = clock_.now;
    const auto start = clock_.now;
    std::string error;
    return dz::write_block(context, *file, counters_, clock_.hooks(), pattern_bytes(0, size), error,
                           [&](double speed) {
                             reports_.push_back({clock_.now - start, counters_.position, speed});
                           });
  }

  dz::TransferTimings timings_ = dz::test::fast_timings();
  dz::ManagerTransferHost host_ = manager_->transfer_host();
  dz::HttpClient client_{dz::HttpClientOptions{}};
  std::stop_source stop_;
  FakeClock clock_;
  dz::StreamCounters counters_;
  std::vector<Report> reports_;
};

TEST_F(WriteBlock, ALimitedStreamReportsEveryWindowWhileItPaysForALargeBlock) {
  struct Case {
    const char* name;
    std::uint64_t rate;   // bytes per second for this stream
    std::uint64_t block;  // what one network read handed over
  };
  const Case cases[] = {
      {"64 KiB/s over 8 chunks, a 128 KiB read", 8 * 1024, 128 * 1024},
      {"64 KiB/s in one stream, a 128 KiB read", 64 * 1024, 128 * 1024},
      {"1 KiB/s over 32 chunks, a 4 KiB read", 32, 4096},
      {"a rate that does not divide the window", 1000 * 1000 + 7, 3'000'000},
  };
  const nanoseconds window = timings_.progress_window;
  for (const auto& c : cases) {
    clock_.rate = c.rate;
    ASSERT_EQ(write(c.block), BlockOutcome::Written) << c.name;
    EXPECT_EQ(dz::test::read_file(target()), pattern_bytes(0, c.block)) << c.name;
    EXPECT_EQ(counters_.position, c.block) << c.name;

    // Paying for the block takes block ÷ rate seconds; the list hears of it every window.
    const auto paying = nanoseconds(static_cast<std::int64_t>(1e9 * c.block / c.rate));
    ASSERT_GE(reports_.size(), static_cast<std::size_t>(paying / window) - 1) << c.name;
    Report previous{nanoseconds(0), 0, 0.0};
    for (const Report& r : reports_) {
      EXPECT_LE(r.at - previous.at, window + microseconds(10)) << c.name << " at " << r.at.count();
      EXPECT_GT(r.position, previous.position) << c.name;
      EXPECT_NEAR(r.speed, static_cast<double>(c.rate), c.rate * 0.01) << c.name;
      previous = r;
    }
    EXPECT_GE(previous.position + c.rate, c.block) << c.name << ": reports stopped early";
  }
}

TEST_F(WriteBlock, AStopWhilePayingKeepsWhatWasWrittenAndDropsTheRest) {
  clock_.rate = 8 * 1024;
  clock_.stop_after_sleeps = 12;  // the end of the fourth piece's payment
  ASSERT_EQ(write(128 * 1024), BlockOutcome::Stopped);
  const std::uint64_t written = counters_.position;
  EXPECT_GT(written, 0u);
  EXPECT_LT(written, 128u * 1024);
  EXPECT_EQ(dz::test::read_file(target()), pattern_bytes(0, written));
}

TEST_F(WriteBlock, WithoutALimitABlockIsOneWriteAndNoSleep) {
  clock_.rate = 0;
  ASSERT_EQ(write(1 << 20), BlockOutcome::Written);
  EXPECT_EQ(clock_.sleeps, 0u);
  EXPECT_EQ(dz::test::read_file(target()), pattern_bytes(0, 1 << 20));
}

TEST_F(TransferStream, ALimitedDownloadShowsMovingPositionsAndSpeeds) {
  // 4 KiB/s: one 64 KiB block from the server is 16 s of payment for a single stream and two
  // minutes for each of 8 chunks, yet the list must see the positions move.
  set_speed_limit(4);
  constexpr std::uint64_t kSize = 512 * 1024;
  server_.serve("/f", Reply{.pattern_size = kSize});
  for (std::uint64_t chunks : {1, 8}) {
    prepare("/f", kSize, chunks);
    std::set<std::vector<std::uint64_t>> seen;  // distinct position sets while under way
    std::stop_source stop;
    {
      auto worker = run_async(stop);
      const bool moved = wait_for([&](const DownloadItem& d) {
        std::vector<std::uint64_t> positions;
        bool under_way = d.speed_bps > 0.0;
        for (const auto& chunk : d.chunks) {
          positions.push_back(chunk.current_byte);
          under_way &=
              chunk.current_byte > chunk.start_byte && chunk.current_byte <= chunk.end_byte;
        }
        if (under_way) seen.insert(positions);
        return seen.size() >= 3;
      });
      stop.request_stop();
      EXPECT_TRUE(moved) << chunks << " chunks: positions seen moving " << seen.size() << " times";
    }
    EXPECT_EQ(current().status, dz::DownloadStatus::Downloading) << chunks;
  }
}

}  // namespace
