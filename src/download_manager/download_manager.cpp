#include "download_manager/download_manager.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "download_manager/atomic_write.h"
#include "download_manager/state_files.h"

namespace dz {
namespace {

namespace fs = std::filesystem;

// The managers whose lock this thread holds (at most one lock each).
thread_local std::vector<const DownloadManager*> t_locked_managers;

}  // namespace

DownloadManager::LockScope::LockScope(const DownloadManager* manager) : manager_(manager) {
  if (std::find(t_locked_managers.begin(), t_locked_managers.end(), manager_) !=
      t_locked_managers.end()) {
    std::fputs(
        "[DiroZadorira] Internal error: a manager lock was taken while this thread held another "
        "(or a save was started under a lock)\n",
        stderr);
    std::abort();
  }
  t_locked_managers.push_back(manager_);
}

DownloadManager::LockScope::~LockScope() {
  auto it = std::find(t_locked_managers.begin(), t_locked_managers.end(), manager_);
  if (it != t_locked_managers.end()) t_locked_managers.erase(it);
}

DownloadManager::DownloadManager(PassKey, fs::path state_path, fs::path settings_path,
                                 KnownFolders folders, std::vector<DownloadItem> downloads,
                                 QueueSettings settings, QueueTriggerSender trigger, Timing timing)
    : state_path_(std::move(state_path)),
      settings_path_(std::move(settings_path)),
      folders_(std::move(folders)),
      downloads_(std::move(downloads)),
      settings_(std::move(settings)),
      trigger_(std::move(trigger)),
      timing_(std::move(timing)) {}

DownloadManager::Created DownloadManager::create(KnownFolders folders, Timing timing) {
  const fs::path base = folders.local_app_data().value_or(fs::path("."));
  const fs::path data_dir = base / "DiroZadorira";
  std::error_code ignored;  // an existing folder is no error; any other failure shows on save
  fs::create_directories(data_dir, ignored);
  return with_paths(data_dir / "downloads_state.json", data_dir / "settings.json",
                    std::move(folders), std::move(timing));
}

DownloadManager::Created DownloadManager::with_paths(fs::path state_path, fs::path settings_path,
                                                     KnownFolders folders, Timing timing) {
  // A process killed during a save leaves its temporary file; nothing else would remove it.
  remove_stale_temporaries(settings_path);
  remove_stale_temporaries(state_path);
  QueueSettings settings = load_settings_file(settings_path, folders);
  std::vector<DownloadItem> downloads = load_state_file(state_path);
  QueueTrigger trigger = make_queue_trigger(kQueueTriggerCapacity);
  auto manager = std::make_shared<DownloadManager>(
      PassKey{}, std::move(state_path), std::move(settings_path), std::move(folders),
      std::move(downloads), std::move(settings), std::move(trigger.sender), std::move(timing));
  return Created{std::move(manager), std::move(trigger.receiver)};
}

std::vector<DownloadItem> DownloadManager::downloads() const {
  return read_list([](const std::vector<DownloadItem>& items) { return items; });
}

QueueSettings DownloadManager::settings() const {
  return read_settings([](const QueueSettings& settings) { return settings; });
}

std::uint64_t DownloadManager::next_run_number() {
  return run_counter_.fetch_add(1, std::memory_order_relaxed) + 1;
}

void DownloadManager::trigger_queue() {
  trigger_.send();
}

}  // namespace dz
