// TransferHost: all a transfer sees of the rest of the program. The chunk task, the single stream
// and the worker's fan-in read the download and the speed limit, report progress and outcomes,
// claim the target file, and take time and sleep through it alone, so they can be run against a
// stand-in without a manager behind them.
//
// Every method may be called from any of a run's threads at once. The reports follow the rules of
// the progress accounting: an unknown id changes nothing, and the three progress reports
// never change a download's status.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>

#include "models/download_item.h"

namespace dz {

// What claiming the run's file came to.
enum class ClaimOutcome {
  Ready,    // the run's copy names the download's own file, sized when the size is known
  Stopped,  // the run was stopped (or the download left the list) before a file was created
  Failed,   // the download was marked failed
};

class TransferHost {
 public:
  using Clock = std::chrono::steady_clock;

  virtual ~TransferHost() = default;

  // A copy of the download as it is now; nullopt once it has left the list.
  virtual std::optional<DownloadItem> download(const std::string& id) const = 0;
  // The whole download's speed limit in KiB/s as it is now; nullopt or 0 for none.
  virtual std::optional<std::uint64_t> speed_limit_kbps() const = 0;

  // A chunk's position and speed.
  virtual void chunk_progress(const std::string& id, std::uint64_t index,
                              std::uint64_t current_byte, double speed_bps) = 0;
  // The single stream's position and speed.
  virtual void single_progress(const std::string& id, std::uint64_t downloaded_bytes,
                               double speed_bps) = 0;
  // A chunk fetched its whole range and ends at `position` (its end_byte + 1).
  virtual void chunk_done(const std::string& id, std::uint64_t index, std::uint64_t position) = 0;
  // Every byte is fetched: the download ends Completed (or Failed when the file disagrees).
  virtual void completed(const std::string& id) = 0;
  // The download ends Failed with `message`.
  virtual void failed(const std::string& id, const std::string& message) = 0;
  // The run's file was cut, grown, replaced or removed by another program: the download ends
  // Failed with `message` and starts over from zero at its next run (its positions say nothing
  // about the bytes on disk any more).
  virtual void file_changed(const std::string& id, const std::string& message) = 0;

  // The server named `validator` for the version of the file the download's bytes come from (see
  // resume_validator.h); kept with the download, nullopt when the version has none.
  virtual void version_seen(const std::string& id, const std::optional<std::string>& validator) = 0;
  // The server's file changed under a download whose bytes are of the old version: the run ends,
  // the download keeps `validator` and starts over from zero at once (back in the queue).
  virtual void version_changed(const std::string& id,
                               const std::optional<std::string>& validator) = 0;

  // Claims the run's file at the start of a run; `run` follows the claim (positions, name, path).
  virtual ClaimOutcome claim(DownloadItem& run, const std::stop_source& cancel) = 0;

  // Monotonic time for speeds and the speed limit.
  virtual Clock::time_point now() const = 0;
  // Waits for `delay` unless the stop is requested first; false when it was.
  virtual bool sleep(std::stop_token stop, std::chrono::nanoseconds delay) const = 0;
};

}  // namespace dz
