// The transfer of one download (see download_manager.h). Interim body until the transfer lands:
// it ends the run at once so that a started download never stays Downloading.
#include "download_manager/download_manager.h"

namespace dz {

void DownloadManager::run_download_worker(const std::string& id, std::stop_source cancel) {
  if (cancel.stop_requested()) return;
  mark_failed(id, "Transfers are not available in this build");
}

}  // namespace dz
