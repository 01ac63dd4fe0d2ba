// Adding a batch of downloads (see download_manager.h).
#include "download_manager/download_manager.h"

namespace dz {

std::vector<DownloadItem> DownloadManager::add_batch_downloads(
    const std::vector<AddDownloadRequest>& requests) {
  std::vector<DownloadItem> added;
  added.reserve(requests.size());
  for (const auto& request : requests) added.push_back(add_download(request));
  trigger_queue();
  return added;
}

}  // namespace dz
