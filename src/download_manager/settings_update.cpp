// The settings update (see download_manager.h).
#include "download_manager/download_manager.h"
#include "download_manager/settings_clamp.h"

namespace dz {

void DownloadManager::update_settings(QueueSettings settings) {
  QueueSettings clamped = clamp_settings(std::move(settings), folders_.downloads());
  write_settings([&](QueueSettings& current) { current = std::move(clamped); });
  save_settings();
  // A raised limit starts further Queued downloads at once.
  trigger_queue();
}

}  // namespace dz
