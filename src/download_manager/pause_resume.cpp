// Pausing one or all downloads, resuming all, and looking one up.
#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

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
  // Every status changes in one hold of the write lock before any run is told to stop: a stopped
  // run triggers a queue pass, and that pass must not find a Queued download left to start.
  struct Paused {
    std::string id;
    std::optional<std::string> own_file;
  };
  const std::vector<Paused> paused = write_list([](std::vector<DownloadItem>& items) {
    std::vector<Paused> out;
    for (auto& item : items) {
      if (!is_pausable(item.status)) continue;
      item.status = DownloadStatus::Paused;
      item.speed_bps = 0.0;
      item.eta_seconds = 0;
      for (auto& chunk : item.chunks) {
        if (chunk.status != ChunkStatus::Downloading) continue;
        chunk.status = ChunkStatus::Pending;
        chunk.speed_bps = 0.0;
      }
      out.push_back({item.id, item.file_created ? std::optional(item.save_path) : std::nullopt});
    }
    return out;
  });

  // Only downloads with a run (a stop signal or a run still ending) can have data not yet on disk.
  std::vector<bool> had_run(paused.size(), false);
  std::vector<CancelEntry> stopping = with_cancel_map([&](CancelMap& map) {
    std::vector<CancelEntry> taken;
    for (std::size_t i = 0; i < paused.size(); ++i) {
      if (auto it = map.find(paused[i].id); it != map.end()) {
        taken.push_back(std::move(it->second));
        map.erase(it);
        had_run[i] = true;
      }
    }
    return taken;
  });
  std::vector<WorkerHandle> runs = with_task_map([&](const TaskMap& map) {
    std::vector<WorkerHandle> handles;
    for (std::size_t i = 0; i < paused.size(); ++i) {
      if (auto it = map.find(paused[i].id); it != map.end()) {
        handles.push_back(it->second.handle);
        had_run[i] = true;
      }
    }
    return handles;
  });
  // Outside the locks: stop callbacks of the transfers run on this thread.
  for (auto& entry : stopping) entry.stop.request_stop();

  // As for one pause, the saved positions must not run ahead of the disk: the stopped runs write
  // their last blocks (they all stop at once, so one kPauseWait bounds the whole wait), then the
  // files are flushed, then the one save.
  const auto deadline = std::chrono::steady_clock::now() + kPauseWait;
  for (const auto& run : runs) {
    (void)run.wait_for(std::max(deadline - std::chrono::steady_clock::now(),
                                std::chrono::steady_clock::duration::zero()));
  }
  for (std::size_t i = 0; i < paused.size(); ++i) {
    if (had_run[i] && paused[i].own_file) flush_file_data(*paused[i].own_file);
  }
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
