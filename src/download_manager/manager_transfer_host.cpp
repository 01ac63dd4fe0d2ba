#include "download_manager/manager_transfer_host.h"

#include "download_manager/download_manager.h"
#include "download_manager/transfer_stream.h"
#include "download_manager/transfer_worker.h"

namespace dz {

std::optional<DownloadItem> ManagerTransferHost::download(const std::string& id) const {
  return manager_.get_download(id);
}

std::optional<std::uint64_t> ManagerTransferHost::speed_limit_kbps() const {
  return manager_.speed_limit_kbps();
}

void ManagerTransferHost::chunk_progress(const std::string& id, std::uint64_t index,
                                         std::uint64_t current_byte, double speed_bps) {
  manager_.update_chunk_progress(id, index, current_byte, speed_bps);
}

void ManagerTransferHost::single_progress(const std::string& id, std::uint64_t downloaded_bytes,
                                          double speed_bps) {
  manager_.update_single_progress(id, downloaded_bytes, speed_bps);
}

void ManagerTransferHost::chunk_done(const std::string& id, std::uint64_t index,
                                     std::uint64_t position) {
  manager_.mark_chunk_completed(id, index, position);
}

void ManagerTransferHost::completed(const std::string& id) {
  manager_.mark_completed(id);
}

void ManagerTransferHost::failed(const std::string& id, const std::string& message) {
  manager_.mark_failed(id, message);
}

void ManagerTransferHost::file_changed(const std::string& id, const std::string& message) {
  manager_.mark_file_changed(id, message);
}

ClaimOutcome ManagerTransferHost::claim(DownloadItem& run, const std::stop_source& cancel) {
  return claim_target(manager_, run, cancel);
}

TransferHost::Clock::time_point ManagerTransferHost::now() const {
  return manager_.steady_now();
}

bool ManagerTransferHost::sleep(std::stop_token stop, std::chrono::nanoseconds delay) const {
  return sleep_unless_stopped(stop, delay);
}

void DownloadManager::run_download_worker(const std::string& id, std::stop_source cancel) {
  ManagerTransferHost host(*this);
  run_download(host, id, cancel, transfer_timings());
}

}  // namespace dz
