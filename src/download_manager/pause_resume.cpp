// Pausing one or all downloads and resuming all.
#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "download_manager/download_manager.h"
#include "transfer/target_file.h"

namespace dz {
namespace {

bool is_pausable(DownloadStatus status) {
  return status == DownloadStatus::Queued || status == DownloadStatus::Downloading;
}

// A paused download shows no speed or time left, and its running chunks wait to be fetched again.
void mark_paused(DownloadItem& item) {
  item.status = DownloadStatus::Paused;
  item.speed_bps = 0.0;
  item.eta_seconds = 0;
  for (auto& chunk : item.chunks) {
    if (chunk.status != ChunkStatus::Downloading) continue;
    chunk.status = ChunkStatus::Pending;
    chunk.speed_bps = 0.0;
  }
}

}  // namespace

bool DownloadManager::pause_download(const std::string& id) {
  (void)runs_.stop(id);

  struct Paused {
    bool paused = false;
    std::optional<std::string> own_file;
  };
  const Paused result = list_
                            .update(id,
                                    [&](DownloadItem& item) {
                                      if (!is_pausable(item.status)) return Paused{};
                                      mark_paused(item);
                                      Paused paused{true, std::nullopt};
                                      if (item.file_created) paused.own_file = item.save_path;
                                      return paused;
                                    })
                            .value_or(Paused{});
  if (!result.paused) return false;
  if (result.own_file) {
    // The save below records the download's positions: let the stopped run write its last blocks
    // and report them, then make those bytes durable, so that no power cut can leave a state
    // file that claims bytes the disk never got.
    runs_.wait(id, kPauseWait);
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
  const std::vector<Paused> paused = list_.write([](std::vector<DownloadItem>& items) {
    std::vector<Paused> out;
    for (auto& item : items) {
      if (!is_pausable(item.status)) continue;
      mark_paused(item);
      out.push_back({item.id, item.file_created ? std::optional(item.save_path) : std::nullopt});
    }
    return out;
  });

  // Only downloads with a run (a stop signal or a run still ending) can have data not yet on disk.
  std::vector<std::string> ids;
  ids.reserve(paused.size());
  for (const auto& item : paused) ids.push_back(item.id);
  const RunRegistry::Stopping stopping = runs_.stop_all(ids);
  const std::vector<bool>& had_run = stopping.had_run;

  // As for one pause, the saved positions must not run ahead of the disk: the stopped runs write
  // their last blocks (they all stop at once, so one kPauseWait bounds the whole wait), then the
  // files are flushed, then the one save.
  const auto deadline = std::chrono::steady_clock::now() + kPauseWait;
  for (const auto& run : stopping.runs) {
    (void)run.wait_for(std::max(deadline - std::chrono::steady_clock::now(),
                                std::chrono::steady_clock::duration::zero()));
  }
  for (std::size_t i = 0; i < paused.size(); ++i) {
    if (had_run[i] && paused[i].own_file) flush_file_data(*paused[i].own_file);
  }
  save_state();
}

void DownloadManager::resume_all() {
  const std::vector<std::string> resumed = list_.write([](std::vector<DownloadItem>& items) {
    std::vector<std::string> ids;
    for (auto& item : items) {
      if (item.status != DownloadStatus::Paused && item.status != DownloadStatus::Failed) continue;
      item.status = DownloadStatus::Queued;
      item.error_message.reset();
      ids.push_back(item.id);
    }
    return ids;
  });
  if (resumed.empty()) return;
  // The user asks for them again: each server's file gets a fresh bound of start-overs.
  start_overs_.clear(resumed);
  save_state();
  trigger_queue();
}

}  // namespace dz
