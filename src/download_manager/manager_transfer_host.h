// The manager as its transfers see it, and the progress accounting behind it: each report of a
// run changes the download in the manager's list (each takes the list's write lock once), the
// file claim works on that list, the clock is the manager's and the sleep is stop-aware. Holds
// references: the manager (and so its list) outlives every run it starts. Made by
// DownloadManager::transfer_host().
//
// The rules of the accounting: an unknown id changes nothing; the three progress reports never
// change a download's status, ignore a download that is already Completed or Failed, and never
// save; the terminal reports flush the download's own file before they ask for a save.
#pragma once

#include "download_manager/start_over_count.h"
#include "store/download_list.h"
#include "transfer/transfer_host.h"

namespace dz {

class DownloadManager;

class ManagerTransferHost final : public TransferHost {
 public:
  ManagerTransferHost(DownloadManager& manager, DownloadList& list, StartOverCount& start_overs)
      : manager_(manager), list_(list), start_overs_(start_overs) {}

  std::optional<DownloadItem> download(const std::string& id) const override;
  std::optional<std::uint64_t> speed_limit_kbps() const override;
  // A chunk's position and speed; recomputes the download's downloaded bytes, speed and ETA.
  void chunk_progress(const std::string& id, std::uint64_t index, std::uint64_t current_byte,
                      double speed_bps) override;
  // The single stream's position and speed (also into its one chunk, if it has exactly one).
  void single_progress(const std::string& id, std::uint64_t downloaded_bytes,
                       double speed_bps) override;
  // The chunk becomes Completed at `position` (its end_byte + 1).
  void chunk_done(const std::string& id, std::uint64_t index, std::uint64_t position) override;
  // Completed when the file on disk has total_bytes (or the size is unknown), else Failed with
  // the size-mismatch text; Failed too when the file has vanished or another file (or a folder)
  // took its path (the download then starts over at its next run). Reads the file's length and
  // identity under the list's write lock; flushes the file's data (outside the lock) before the
  // status changes, then asks for a deferred save. Ends the download's streak of start-overs.
  void completed(const std::string& id) override;
  // Failed with `message`; its Downloading chunks become Failed. Flushes the data of the
  // download's own file, then asks for a deferred save.
  void failed(const std::string& id, const std::string& message) override;
  // failed(), and every position back at its chunk's start (downloaded_bytes 0); saves at once.
  void file_changed(const std::string& id, const std::string& message) override;
  // Keeps the validator with the download; asks for a deferred save when it changed.
  void version_seen(const std::string& id, const std::optional<std::string>& validator) override;
  // Every position back at its chunk's start, the new validator kept, and a Downloading download
  // back to Queued (its run is ending), with no speed; saves at once. After kStartOverLimit such
  // start-overs in a row the download ends Failed with kept_changing_text() instead.
  void version_changed(const std::string& id, const std::optional<std::string>& validator) override;
  // See target_claim.h.
  ClaimOutcome claim(DownloadItem& run, const std::stop_source& cancel) override;
  Clock::time_point now() const override;
  bool sleep(std::stop_token stop, std::chrono::nanoseconds delay) const override;

 private:
  DownloadManager& manager_;
  DownloadList& list_;
  StartOverCount& start_overs_;
};

// Failed with `message`, no speed and no time left; its running chunks Failed too.
void set_failed(DownloadItem& item, const std::string& message);

}  // namespace dz
