#include "store/load_repair.h"

#include <sys/stat.h>

#include <cstdint>

namespace dz {

void repair_loaded_item(DownloadItem& item) {
  if (item.status == DownloadStatus::Downloading) {
    item.status = DownloadStatus::Paused;
    item.speed_bps = 0.0;
    item.eta_seconds = 0;
    for (auto& chunk : item.chunks) {
      if (chunk.status == ChunkStatus::Downloading) {
        chunk.status = ChunkStatus::Pending;
        chunk.speed_bps = 0.0;
      }
    }
  }

  // The file is looked at only when one of the rules below could change the item: most of a
  // long list is finished downloads of several chunks, which neither rule touches.
  const bool may_restart = item.downloaded_bytes != 0 && item.status != DownloadStatus::Completed &&
                           item.status != DownloadStatus::Failed;
  const bool may_shorten = item.chunks.size() == 1 && item.chunks.front().current_byte > 0;
  if (!may_restart && !may_shorten) return;

  struct stat info {};
  const bool exists = ::stat(item.save_path.c_str(), &info) == 0;

  if (!exists && item.downloaded_bytes != 0 && item.status != DownloadStatus::Completed &&
      item.status != DownloadStatus::Failed) {
    for (auto& chunk : item.chunks) {
      chunk.current_byte = chunk.start_byte;
      chunk.status = ChunkStatus::Pending;
      chunk.speed_bps = 0.0;
    }
    item.downloaded_bytes = 0;
  }

  if (exists && item.chunks.size() == 1) {
    const auto length = static_cast<std::uint64_t>(info.st_size);
    if (item.chunks.front().current_byte > length) {
      item.chunks.front().current_byte = length;
      item.downloaded_bytes = length;
    }
  }
}

}  // namespace dz
