// Cancelling one or all downloads (see download_manager.h).
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <unordered_set>
#include <vector>

#include "download_manager/download_manager.h"
#include "download_manager/file_names.h"
#include "models/log.h"

namespace dz {
namespace {

namespace fs = std::filesystem;

struct Target {
  std::string id;
  std::string save_path;
};

bool is_finished(DownloadStatus status) {
  return status == DownloadStatus::Completed || status == DownloadStatus::Failed;
}

// Takes the id's worker handle out of the task map and waits at most `wait` for the run to end.
// Whatever happens, the handle is dropped afterwards; a run still going on is detached.
void wait_for_worker(DownloadManager& manager, const std::string& id,
                     std::chrono::milliseconds wait) {
  std::optional<WorkerHandle> handle = manager.with_task_map([&](TaskMap& map) {
    std::optional<WorkerHandle> taken;
    if (auto it = map.find(id); it != map.end()) {
      taken = std::move(it->second.handle);
      map.erase(it);
    }
    return taken;
  });
  if (handle) (void)handle->wait_for(wait);
}

// A download that was resumed, or released by the scheduler and started, while the cancel waited
// has a newer run; once the download is gone from the list, that run must stop too.
void stop_runs(DownloadManager& manager, const std::vector<std::string>& ids) {
  std::vector<CancelEntry> taken = manager.with_cancel_map([&](CancelMap& map) {
    std::vector<CancelEntry> entries;
    for (const auto& id : ids) {
      if (auto it = map.find(id); it != map.end()) {
        entries.push_back(std::move(it->second));
        map.erase(it);
      }
    }
    return entries;
  });
  // Outside the lock: stop callbacks of a transfer run on this thread.
  for (auto& entry : taken) entry.stop.request_stop();
}

// Unlinks the file at `path` unless a download still in the list targets the same path. Never
// removes a folder. Nothing at the path is no error. The system's description on failure.
std::optional<std::string> delete_target(const DownloadManager& manager, const std::string& path) {
  std::error_code ignored;
  if (!fs::exists(fs::symlink_status(fs::path(path), ignored))) return std::nullopt;
  const bool still_targeted = manager.read_list([&](const std::vector<DownloadItem>& items) {
    return std::any_of(items.begin(), items.end(), [&](const DownloadItem& item) {
      return same_path_target(item.save_path, path);
    });
  });
  if (still_targeted) return std::nullopt;
  if (::unlink(path.c_str()) == 0 || errno == ENOENT) return std::nullopt;
  return std::error_code(errno, std::generic_category()).message();
}

}  // namespace

bool DownloadManager::cancel_download(const std::string& id, bool delete_file,
                                      std::chrono::milliseconds wait) {
  (void)pause_download(id);
  wait_for_worker(*this, id, wait);

  std::optional<std::string> target;
  const bool removed = write_list([&](std::vector<DownloadItem>& items) {
    auto it = std::find_if(items.begin(), items.end(),
                           [&](const DownloadItem& item) { return item.id == id; });
    if (it == items.end()) return false;
    if (delete_file) target = it->save_path;
    items.erase(it);
    return true;
  });
  if (removed) stop_runs(*this, {id});

  if (target) {
    if (auto failure = delete_target(*this, *target)) {
      log(LogLevel::Warn, kDownloadManagerLogTarget,
          "Could not delete file " + *target + ": " + *failure);
    }
  }
  save_state();
  return true;
}

void DownloadManager::cancel_all(bool delete_files, std::chrono::milliseconds wait_each) {
  const std::vector<Target> snapshot = read_list([](const std::vector<DownloadItem>& items) {
    std::vector<Target> targets;
    for (const auto& item : items) {
      if (!is_finished(item.status)) targets.push_back({item.id, item.save_path});
    }
    return targets;
  });
  for (const auto& target : snapshot) (void)pause_download(target.id);
  for (const auto& target : snapshot) wait_for_worker(*this, target.id, wait_each);

  // Also removes downloads added after the snapshot that are not finished.
  const std::vector<std::string> removed = write_list([](std::vector<DownloadItem>& items) {
    std::vector<std::string> ids;
    for (const auto& item : items) {
      if (!is_finished(item.status)) ids.push_back(item.id);
    }
    std::erase_if(items, [](const DownloadItem& item) { return !is_finished(item.status); });
    return ids;
  });
  stop_runs(*this, removed);

  if (delete_files) {
    for (const auto& target : snapshot) (void)delete_target(*this, target.save_path);
  }
  save_state();
}

}  // namespace dz
