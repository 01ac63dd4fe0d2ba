/*
 * Holds the per-block steps that both stream kinds run on their own threads. write_block writes
 * each piece at the counters' position through the run's file and counts it with
 * StreamCounters::add. It then pays the throttle through pace_window and, when close_window ends a
 * window, checks the file before reporting the speed. end_failed picks how a failed run ends, and
 * stream_throttle and sleep_unless_stopped give a stream its limit, clock and stop-aware sleep.
 */
#include "transfer/transfer_stream.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include "transfer/retry_rules.h"
#include "transfer/target_file.h"
#include "transfer/transfer_host.h"

namespace dz {

// Bytes at or below the furthest position already written are rewrites and leave window_progress
// alone: with furthest 1000 and position 0 after a restart, add(1500) counts only 500 and moves
// furthest to 1500.
void StreamCounters::add(std::uint64_t n) {
  const std::uint64_t known = std::max(position, furthest);
  position += n;
  window_bytes += n;
  if (position <= known) return;
  window_progress += position - known;
  furthest = position;
  if (window_progress > kRetryResetBytes) retries = 0;
}

std::optional<double> StreamCounters::close_window(Clock::time_point now,
                                                   std::chrono::nanoseconds window) {
  const auto elapsed = now - window_start;
  // Too early: the window keeps its bytes and its start, so reports come at most once per window.
  if (elapsed < window) return std::nullopt;
  const double seconds = std::chrono::duration<double>(elapsed).count();
  const double speed = seconds > 0.0 ? static_cast<double>(window_bytes) / seconds : 0.0;
  window_start = now;
  window_bytes = 0;
  window_progress = 0;
  return speed;
}

BlockOutcome write_block(const TransferContext& context, const TargetFile& file,
                         StreamCounters& counters, const ThrottleHooks& throttle,
                         std::string_view block, std::string& error,
                         const std::function<void(double speed)>& report) {
  const auto window = context.timings.progress_window;
  while (!block.empty()) {
    // Read anew for every piece, so a limit changed mid-block applies to the next piece.
    const std::uint64_t rate = throttle.rate();
    const std::size_t piece = static_cast<std::size_t>(
        std::min<std::uint64_t>(block.size(), paced_piece_bytes(rate, window)));
    const Status written = context.file.write_at(file, counters.position, block.substr(0, piece));
    if (!written) {
      error = written.error();
      // A failed write counts as FileChanged when the run's file reports a change, otherwise as a
      // plain write failure.
      return context.file.changed() ? BlockOutcome::FileChanged : BlockOutcome::WriteFailed;
    }
    counters.add(piece);
    block.remove_prefix(piece);
    // Without a limit there is nothing to pay (a limit set meanwhile applies from the next block).
    if (rate != 0 && !pace_window(throttle, counters.window_start, counters.window_bytes,
                                  context.timings.throttle_slice)) {
      return BlockOutcome::Stopped;
    }
    if (auto speed = counters.close_window(throttle.now(), window)) {
      if (const Status same = context.file.check(); !same) {
        error = same.error();
        return context.file.changed() ? BlockOutcome::FileChanged : BlockOutcome::WriteFailed;
      }
      report(*speed);
    }
  }
  return BlockOutcome::Written;
}

void end_failed(const TransferContext& context, const std::string& text) {
  // A change to the file on disk outranks a server version change, which in turn outranks the
  // stream's own text.
  if (const auto changed = context.file.changed()) {
    context.host.file_changed(context.run.id, *changed);
  } else if (const auto start_over = context.validator.start_over()) {
    if (auto opened = context.file.open(false)) (void)context.file.set_length(*opened, 0);
    context.host.version_changed(context.run.id, *start_over);
  } else {
    context.host.failed(context.run.id, text);
  }
}

bool sleep_unless_stopped(std::stop_token stop, std::chrono::nanoseconds delay) {
  std::mutex mutex;
  std::condition_variable_any wake;
  std::unique_lock lock(mutex);
  // The predicate is never true, so the wait ends only on timeout or a stop request; the local
  // mutex exists only to satisfy the wait.
  wake.wait_for(lock, stop, delay, [] { return false; });
  return !stop.stop_requested();
}

ThrottleHooks stream_throttle(const TransferHost& host, std::uint64_t shares,
                              std::stop_token stop) {
  ThrottleHooks hooks;
  // The hooks hold `host` by reference, so it must outlive them; the limit is read anew on every
  // call.
  hooks.rate = [&host, shares] { return stream_rate_limit(host.speed_limit_kbps(), shares); };
  hooks.now = [&host] { return host.now(); };
  hooks.sleep = [&host, stop](std::chrono::nanoseconds delay) { return host.sleep(stop, delay); };
  return hooks;
}

}  // namespace dz
