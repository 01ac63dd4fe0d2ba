// The manager as its transfers see it: each TransferHost call becomes one of the manager's
// operations (progress accounting, the terminal marks, the file claim), with the steady clock and
// a stop-aware sleep. Holds a reference: the manager outlives every run it starts.
#pragma once

#include "download_manager/transfer_host.h"

namespace dz {

class DownloadManager;

class ManagerTransferHost final : public TransferHost {
 public:
  explicit ManagerTransferHost(DownloadManager& manager) : manager_(manager) {}

  std::optional<DownloadItem> download(const std::string& id) const override;
  std::optional<std::uint64_t> speed_limit_kbps() const override;
  void chunk_progress(const std::string& id, std::uint64_t index, std::uint64_t current_byte,
                      double speed_bps) override;
  void single_progress(const std::string& id, std::uint64_t downloaded_bytes,
                       double speed_bps) override;
  void chunk_done(const std::string& id, std::uint64_t index, std::uint64_t position) override;
  void completed(const std::string& id) override;
  void failed(const std::string& id, const std::string& message) override;
  void file_changed(const std::string& id, const std::string& message) override;
  ClaimOutcome claim(DownloadItem& run, const std::stop_source& cancel) override;
  Clock::time_point now() const override;
  bool sleep(std::stop_token stop, std::chrono::nanoseconds delay) const override;

 private:
  DownloadManager& manager_;
};

}  // namespace dz
