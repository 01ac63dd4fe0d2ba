#include "transfer/throttle.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace dz {

std::uint64_t stream_rate_limit(std::optional<std::uint64_t> speed_limit_kbps,
                                std::uint64_t shares) {
  const std::uint64_t kbps = speed_limit_kbps.value_or(0);
  if (kbps == 0) return 0;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  const std::uint64_t whole = kbps > kMax / 1024 ? kMax : kbps * 1024;
  // At least one byte per second, so a huge share count never turns a limit into none.
  return std::max<std::uint64_t>(whole / std::max<std::uint64_t>(shares, 1), 1);
}

std::chrono::nanoseconds throttle_debt(std::uint64_t window_bytes, std::chrono::nanoseconds elapsed,
                                       std::uint64_t rate) {
  if (rate == 0 || window_bytes == 0) return std::chrono::nanoseconds::zero();
  // 80-bit long double holds every 64-bit count exactly; the quotient only needs nanoseconds.
  const long double needed_ns =
      static_cast<long double>(window_bytes) * 1e9L / static_cast<long double>(rate);
  const long double debt_ns = needed_ns - static_cast<long double>(elapsed.count());
  if (!(debt_ns > 0.0L)) return std::chrono::nanoseconds::zero();
  constexpr auto kMax = std::chrono::nanoseconds::max().count();
  if (debt_ns >= static_cast<long double>(kMax)) return std::chrono::nanoseconds::max();
  const auto whole = static_cast<std::chrono::nanoseconds::rep>(debt_ns);
  return std::chrono::nanoseconds(whole);
}

std::uint64_t paced_piece_bytes(std::uint64_t rate, std::chrono::nanoseconds window) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  if (rate == 0) return kMax;
  // Rounded up: two pieces never fall short of a whole window, so the report comes after two.
  const long double half =
      std::ceil(static_cast<long double>(rate) *
                static_cast<long double>(std::max<std::int64_t>(window.count(), 0)) / 2e9L);
  if (half >= static_cast<long double>(kMax)) return kMax;
  return std::max<std::uint64_t>(static_cast<std::uint64_t>(half), 1);
}

bool pace_window(const ThrottleHooks& hooks, ThrottleHooks::Clock::time_point window_start,
                 std::uint64_t window_bytes, std::chrono::nanoseconds slice) {
  for (;;) {
    const auto elapsed = hooks.now() - window_start;
    const auto debt = throttle_debt(
        window_bytes, std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed), hooks.rate());
    if (debt <= std::chrono::nanoseconds::zero()) return true;
    const auto nap = slice > std::chrono::nanoseconds::zero() ? std::min(debt, slice) : debt;
    if (!hooks.sleep(nap)) return false;
  }
}

}  // namespace dz
