// The queue-control operations that only the commands reach (see download_manager.h).
#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "base/ascii.h"
#include "download_manager/download_manager.h"

namespace dz {
namespace {

// The statuses reorder_queue counts as queue positions; Downloading, Completed and Failed items
// are stepped over when neighbours are found.
bool is_waiting(DownloadStatus status) {
  return status == DownloadStatus::Queued || status == DownloadStatus::Paused ||
         status == DownloadStatus::Scheduled;
}

}  // namespace

// Paused, Failed or Scheduled becomes Queued with its error and schedule cleared; an unknown id or
// any other status returns false and neither saves nor wakes the queue.
bool DownloadManager::resume_download(const std::string& id) {
  const bool changed = list_
                           .update(id,
                                   [](DownloadItem& item) {
                                     if (item.status != DownloadStatus::Paused &&
                                         item.status != DownloadStatus::Failed &&
                                         item.status != DownloadStatus::Scheduled) {
                                       return false;
                                     }
                                     item.status = DownloadStatus::Queued;
                                     item.error_message.reset();
                                     item.scheduled_at.reset();
                                     return true;
                                   })
                           .value_or(false);
  if (changed) {
    // The user asks for it again: the server's file gets a fresh bound of start-overs.
    start_overs_.clear(id);
    save_state();
    trigger_queue();
  }
  return changed;
}

void DownloadManager::clear_completed() {
  // Erasing shifts later items to new positions, so the index is rebuilt inside the same write;
  // the state is saved even when nothing was removed.
  list_.write_indexed([](std::vector<DownloadItem>& items, ListIndex& index) {
    std::erase_if(
        items, [](const DownloadItem& item) { return item.status == DownloadStatus::Completed; });
    index.moved(items);
  });
  save_state();
}

// Swaps the item with its nearest waiting neighbour, not its adjacent slot. Example: [A Queued, B
// Downloading, C Paused], moving C up swaps it with A, giving [C, B, A]. A direction other than
// "up" or "down" (any case) moves nothing.
bool DownloadManager::reorder_queue(const std::string& id, std::string_view direction) {
  const bool down = ascii::iequals(direction, "down");
  const bool up = ascii::iequals(direction, "up");
  const bool moved = list_.write_indexed([&](std::vector<DownloadItem>& items, ListIndex& index) {
    std::vector<std::size_t> waiting;
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (is_waiting(items[i].status)) waiting.push_back(i);
    }
    auto found = std::find_if(waiting.begin(), waiting.end(),
                              [&](std::size_t i) { return items[i].id == id; });
    if (found == waiting.end()) return false;
    if (down && std::next(found) != waiting.end()) {
      std::swap(items[*found], items[*std::next(found)]);
      index.moved(items);
      return true;
    }
    if (up && found != waiting.begin()) {
      std::swap(items[*found], items[*std::prev(found)]);
      index.moved(items);
      return true;
    }
    return false;
  });
  if (moved) save_state();
  return moved;
}

Result<bool> DownloadManager::schedule_download(const std::string& id, std::int64_t epoch_millis) {
  return schedule_download(id, epoch_millis, wall_now_ms());
}

Result<bool> DownloadManager::schedule_download(const std::string& id, std::int64_t epoch_millis,
                                                std::int64_t now_ms) {
  // Equal times are rejected too; only a strictly later time is accepted.
  if (now_ms >= epoch_millis) return Error{"Scheduled time must be in the future"};
  (void)pause_download(id);
  // pause_download has already stopped any run and flushed its file; its false for a non-pausable
  // item is ignored, and found is false only for an unknown id.
  const bool found = list_.update(id, [&](DownloadItem& item) {
    item.scheduled_at = epoch_millis;
    item.status = DownloadStatus::Scheduled;
  });
  if (found) save_state();
  return found;
}

// Speed is summed only over Downloading items, but downloaded_bytes over every item, whatever its
// status.
GlobalStats DownloadManager::get_global_stats() const {
  return list_.read([](const std::vector<DownloadItem>& items) {
    GlobalStats stats;
    for (const auto& item : items) {
      switch (item.status) {
        case DownloadStatus::Downloading:
          ++stats.active_downloads_count;
          stats.total_speed_bps += item.speed_bps;
          break;
        case DownloadStatus::Queued:
        case DownloadStatus::Scheduled:
          ++stats.queued_downloads_count;
          break;
        case DownloadStatus::Completed:
          ++stats.completed_downloads_count;
          break;
        case DownloadStatus::Paused:
        case DownloadStatus::Failed:
          break;
      }
      stats.total_downloaded_bytes += item.downloaded_bytes;
    }
    return stats;
  });
}

}  // namespace dz
