// What the single stream and the chunk task share: the run's context, a stream's counters
// (position, retry counter, progress window) and the stop-aware sleep. Each stream owns its
// counters and runs on its own thread; the context is read-only and shared by a run's streams.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "models/download_item.h"
#include "transfer/resume_validator.h"
#include "transfer/run_file.h"
#include "transfer/throttle.h"
#include "transfer/transfer_timings.h"

namespace dz {

class HttpClient;
class TargetFile;
class TransferHost;

// One run of a download, as its streams see it. `run` is the record copied when the run started.
struct TransferContext {
  TransferHost& host;
  const DownloadItem& run;
  const HttpClient& client;
  std::stop_source cancel;  // the run's one stop source; a failing stream requests the stop
  TransferTimings timings;
  // The run's file: every stream opens, writes and resizes it through here (see run_file.h).
  RunFile& file;
  // The version of the server's file the run's bytes come from (see resume_validator.h).
  RunValidator validator{host, run};
};

// Ends the download Failed with `text`: through TransferHost::file_changed when the run's file was
// changed underneath it (whatever text the failing stream had), else TransferHost::failed. When
// the server's file changed instead (RunValidator::start_over()), the download does not fail: the
// file is cut to zero and it starts over through TransferHost::version_changed.
void end_failed(const TransferContext& context, const std::string& text);

// How a stream ended, as the worker needs to know it.
enum class StreamEnd {
  Finished,  // the download was marked completed or failed
  Stopped,   // the run's stop was requested; the position was reported
};

struct StreamCounters {
  using Clock = std::chrono::steady_clock;

  std::uint64_t position = 0;  // next byte to fetch; everything before it is written
  std::uint64_t furthest = 0;  // the furthest position written in this stream (at least position)
  std::uint64_t retries = 0;   // failed attempts since the last reset
  Clock::time_point window_start{};   // set by the stream from its host's clock
  std::uint64_t window_bytes = 0;     // written in this window: speed and speed limit
  std::uint64_t window_progress = 0;  // of those, bytes past `furthest`: the retry reset

  // n more bytes written at the position. Only bytes past the furthest position count towards
  // the retry reset: a stream that restarts from zero after every cut fetches the same bytes
  // again and makes no progress, so its cuts use up the retries.
  void add(std::uint64_t n);
  // When the window has lasted at least `window`: its speed in bytes per second, and a new
  // window starts at `now`. Otherwise nothing.
  std::optional<double> close_window(Clock::time_point now, std::chrono::nanoseconds window);
};

// What became of one body block handed to write_block().
enum class BlockOutcome {
  Written,      // all of it written, counted and paced
  WriteFailed,  // a write failed: the file system's text is in `error`; earlier pieces counted
  FileChanged,  // the run's file was changed underneath it (RunFile): the text is in `error`
  Stopped,      // the run's stop came during the throttle's sleep; what was written is counted,
                // the rest of the block is dropped
};

// The per-block step both stream kinds share: writes `block` at the counters' position through the
// run's file, counts it, applies the throttle and, whenever the progress window is over, checks
// the run's file (RunFile::check) and hands the window's speed to `report` (which then sees the
// new position in `counters`). Under a
// speed limit the block goes in paced pieces (see throttle.h), so reports keep coming once per
// window while a large block is paid for. Window times come from `throttle.now`.
BlockOutcome write_block(const TransferContext& context, const TargetFile& file,
                         StreamCounters& counters, const ThrottleHooks& throttle,
                         std::string_view block, std::string& error,
                         const std::function<void(double speed)>& report);

// Waits for `delay` unless the stop is requested first; false when it was.
bool sleep_unless_stopped(std::stop_token stop, std::chrono::nanoseconds delay);

// The throttle hooks of one stream that gets one of `shares` equal parts of the download's limit.
ThrottleHooks stream_throttle(const TransferHost& host, std::uint64_t shares, std::stop_token stop);

}  // namespace dz
