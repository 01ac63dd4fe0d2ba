// Adding a batch of downloads (see download_manager.h).
#include "download_manager/download_manager.h"

namespace dz {

std::vector<DownloadItem> DownloadManager::add_batch_downloads(
    const std::vector<AddDownloadRequest>& requests) {
  std::vector<DownloadItem> added;
  added.reserve(requests.size());
  for (const auto& request : requests) {
    added.push_back(append_download(request));
    if (added.back().status == DownloadStatus::Queued) trigger_queue();
  }
  // One write for the whole batch, before it answers: a save per download rewrote a list that
  // grows with the batch, which made a long import take time in the square of its length.
  save_state();
  trigger_queue();
  return added;
}

}  // namespace dz
