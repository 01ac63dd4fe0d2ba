/*
 * Per-stream helpers for transfers. StreamCounters adds each received block to the position and to
 * the bytes of the current speed window. close_window turns that window into a speed once it has
 * lasted long enough. sleep_unless_stopped is a wait that a stop request cuts short.
 * stream_throttle builds the throttle's hooks from the manager's speed limit and this stream's
 * stop token.
 */
#include "download_manager/transfer_stream.h"

#include <condition_variable>
#include <mutex>

#include "download_manager/download_manager.h"
#include "download_manager/retry_rules.h"

namespace dz {

void StreamCounters::add(std::uint64_t n) {
  position += n;
  window_bytes += n;
  // Once more than kRetryResetBytes arrive within one window, the stream counts as progressing and
  // its retries start again from zero.
  if (window_bytes > kRetryResetBytes) retries = 0;
}

std::optional<double> StreamCounters::close_window(Clock::time_point now,
                                                   std::chrono::nanoseconds window) {
  const auto elapsed = now - window_start;
  if (elapsed < window) return std::nullopt;
  const double seconds = std::chrono::duration<double>(elapsed).count();
  // 3,000,000 bytes over 1.5 seconds gives 2,000,000 bytes per second.
  const double speed = seconds > 0.0 ? static_cast<double>(window_bytes) / seconds : 0.0;
  window_start = now;
  window_bytes = 0;
  return speed;
}

bool sleep_unless_stopped(std::stop_token stop, std::chrono::nanoseconds delay) {
  std::mutex mutex;
  std::condition_variable_any wake;
  std::unique_lock lock(mutex);
  // The predicate is always false, so only the delay running out or a stop request ends the wait.
  wake.wait_for(lock, stop, delay, [] { return false; });
  return !stop.stop_requested();
}

ThrottleHooks stream_throttle(DownloadManager& manager, std::uint64_t shares,
                              std::stop_token stop) {
  ThrottleHooks hooks;
  // The limit is read on each call, so a changed speed limit reaches streams already running.
  hooks.rate = [&manager, shares] {
    return stream_rate_limit(
        manager.read_settings([](const QueueSettings& s) { return s.speed_limit_kbps; }), shares);
  };
  hooks.now = [] { return ThrottleHooks::Clock::now(); };
  hooks.sleep = [stop](std::chrono::nanoseconds delay) {
    return sleep_unless_stopped(stop, delay);
  };
  return hooks;
}

}  // namespace dz
