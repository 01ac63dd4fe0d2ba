// Pausing one or all downloads, resuming all, and looking one up.
#include <algorithm>
#include <optional>
#include <string>

#include "download_manager/download_manager.h"
#include "download_manager/target_file.h"

namespace dz {
namespace {

bool is_pausable(DownloadStatus status) {
  return status == DownloadStatus::Queued || status == DownloadStatus::Downloading;
}

}  // namespace

void DownloadManager::wait_for_stopping_run(const std::string& id) {
  const std::optional<WorkerHandle> running =
      with_task_map([&](TaskMap& map) -> std::optional<WorkerHandle> {
        if (auto it = map.find(id); it != map.end()) return it->second.handle;
        return std::nullopt;
      });
  if (running) (void)running->wait_for(kPauseWait);
}

bool DownloadManager::pause_download(const std::string& id) {
  std::optional<CancelEntry> entry = with_cancel_map([&](CancelMap& map) {
    std::optional<CancelEntry> taken;
    if (auto it = map.find(id); it != map.end()) {
      taken = std::move(it->second);
      map.erase(it);
    }
    return taken;
  });
  // Outside the lock: stop callbacks of the transfer run on this thread.
  if (entry) entry->stop.request_stop();

  struct Paused {
    bool paused = false;
    std::optional<std::string> own_file;
  };
  const Paused result = write_list([&](std::vector<DownloadItem>& items) {
    auto it = std::find_if(items.begin(), items.end(),
                           [&](const DownloadItem& item) { return item.id == id; });
    if (it == items.end() || !is_pausable(it->status)) return Paused{};
    it->status = DownloadStatus::Paused;
    it->speed_bps = 0.0;
    it->eta_seconds = 0;
    for (auto& chunk : it->chunks) {
      if (chunk.status != ChunkStatus::Downloading) continue;
      chunk.status = ChunkStatus::Pending;
      chunk.speed_bps = 0.0;
    }
    Paused paused{true, std::nullopt};
    if (it->file_created) paused.own_file = it->save_path;
    return paused;
  });
  if (!result.paused) return false;
  if (result.own_file) {
    // The save below records the download's positions: let the stopped run write its last blocks
    // and report them, then make those bytes durable, so that no power cut can leave a state
    // file that claims bytes the disk never got.
    wait_for_stopping_run(id);
    flush_file_data(*result.own_file);
  }
  save_state();
  return true;
}

void DownloadManager::pause_all() {
  const std::vector<std::string> ids = read_list([](const std::vector<DownloadItem>& items) {
    std::vector<std::string> out;
    for (const auto& item : items) {
      if (is_pausable(item.status)) out.push_back(item.id);
    }
    return out;
  });
  for (const auto& id : ids) pause_download(id);
  save_state();
}

void DownloadManager::resume_all() {
  const bool changed = write_list([](std::vector<DownloadItem>& items) {
    bool any = false;
    for (auto& item : items) {
      if (item.status != DownloadStatus::Paused && item.status != DownloadStatus::Failed) continue;
      item.status = DownloadStatus::Queued;
      item.error_message.reset();
      any = true;
    }
    return any;
  });
  if (!changed) return;
  save_state();
  trigger_queue();
}

std::optional<DownloadItem> DownloadManager::get_download(const std::string& id) const {
  return read_list([&](const std::vector<DownloadItem>& items) -> std::optional<DownloadItem> {
    auto it = std::find_if(items.begin(), items.end(),
                           [&](const DownloadItem& item) { return item.id == id; });
    if (it == items.end()) return std::nullopt;
    return *it;
  });
}

}  // namespace dz
