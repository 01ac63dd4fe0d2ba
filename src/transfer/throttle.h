// The speed limit of one stream. A limited stream writes a body block in pieces of half a
// progress window's worth at its rate and pays for each piece before the next: it sleeps until
// the bytes of its current progress window fit the allowed rate. So however large the blocks the
// network hands over, the position moves (and is reported) once per progress window. The debt is
// slept in slices; between slices the stop and the limit are looked at again, so a pause or a
// changed limit takes effect within one slice. Arithmetic saturates, so any limit (up to
// 2^64 − 1 KiB/s) and any window are safe.
//
// pace_window() runs on the stream's own thread; the hooks let tests drive it with a fake clock.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

namespace dz {

// Bytes per second for one of `shares` streams of a download (0 counts as 1) under
// `speed_limit_kbps` KiB/s for the whole download; 0 when there is no limit (absent or 0).
std::uint64_t stream_rate_limit(std::optional<std::uint64_t> speed_limit_kbps,
                                std::uint64_t shares);

// How long the stream still has to wait so that `window_bytes` received over the window's
// `elapsed` time stay within `rate` bytes per second; zero when they do or `rate` is 0.
std::chrono::nanoseconds throttle_debt(std::uint64_t window_bytes, std::chrono::nanoseconds elapsed,
                                       std::uint64_t rate);

// The most a stream writes before it pays for it: half a window's worth of bytes at `rate` (at
// least one byte); no bound (the largest value) without a limit.
std::uint64_t paced_piece_bytes(std::uint64_t rate, std::chrono::nanoseconds window);

struct ThrottleHooks {
  using Clock = std::chrono::steady_clock;
  std::function<std::uint64_t()> rate;                  // the stream's limit now (0: none)
  std::function<Clock::time_point()> now;               // monotonic time
  std::function<bool(std::chrono::nanoseconds)> sleep;  // false: the stream was told to stop
};

// Sleeps until the window's bytes fit the rate, in slices of at most `slice`. Returns false as
// soon as a sleep reports a stop request, true once the debt is paid (or the limit is lifted).
bool pace_window(const ThrottleHooks& hooks, ThrottleHooks::Clock::time_point window_start,
                 std::uint64_t window_bytes, std::chrono::nanoseconds slice);

}  // namespace dz
