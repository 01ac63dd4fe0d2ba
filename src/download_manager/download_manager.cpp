/*
 * Builds the DownloadManager at start-up and forwards its simple queries, save requests and queue
 * triggers to the download list, the run registry, the settings and the trigger sender. Creation
 * runs from create, through data_directory and create_data_directory, to in_directory and then
 * with_paths. with_paths clears leftover temporaries and loads both files. Only after the manager
 * exists does it receive the reports of files set aside while loading.
 */
#include "download_manager/download_manager.h"

#include <system_error>

#include "base/log.h"
#include "store/atomic_write.h"
#include "store/private_folder.h"
#include "store/state_files.h"

namespace dz {
namespace {

namespace fs = std::filesystem;

}  // namespace

DownloadManager::DownloadManager(PassKey, fs::path state_path, fs::path settings_path,
                                 KnownFolders folders, std::vector<DownloadItem> downloads,
                                 QueueSettings settings, QueueTriggerSender trigger, Timing timing)
    : settings_path_(std::move(settings_path)),
      folders_(std::move(folders)),
      list_(this, std::move(state_path), std::move(downloads), timing.deferred_save_delay,
            &troubles_),
      runs_(this),
      settings_(std::move(settings)),
      trigger_(std::move(trigger)),
      timing_(std::move(timing)) {}

DownloadManager::Created DownloadManager::create(KnownFolders folders, Timing timing) {
  const fs::path data_dir = data_directory(folders);
  create_data_directory(data_dir);
  return in_directory(data_dir, std::move(folders), std::move(timing));
}

fs::path DownloadManager::data_directory(const KnownFolders& folders) {
  // Falls back to a relative ./DiroZadorira when no local application data folder is known, so the
  // files then sit under the working directory.
  return folders.local_app_data().value_or(fs::path(".")) / "DiroZadorira";
}

void DownloadManager::create_data_directory(const fs::path& data_dir) {
  // An existing folder is no error; one made here is the user's alone.
  if (const std::error_code error = create_private_folder(data_dir)) {
    log(LogLevel::Warn, kDownloadManagerLogTarget,
        "Failed to create data directory " + data_dir.string() + ": " + error.message());
  }
}

DownloadManager::Created DownloadManager::in_directory(const fs::path& data_dir,
                                                       KnownFolders folders, Timing timing) {
  return with_paths(data_dir / "downloads_state.json", data_dir / "settings.json",
                    std::move(folders), std::move(timing));
}

DownloadManager::Created DownloadManager::with_paths(fs::path state_path, fs::path settings_path,
                                                     KnownFolders folders, Timing timing) {
  // A process killed during a save, or while copying a file aside, leaves its temporary file;
  // nothing else would remove it.
  for (const fs::path& path : {settings_path, state_path}) {
    // Both the file's own temporaries and those of its backup copy are removed, for the settings
    // file and for the state file.
    remove_stale_temporaries(path);
    remove_stale_temporaries(backup_path_for(path));
  }
  std::vector<FileTroubleReport> set_aside;
  // The loaders collect reports in set_aside instead of raising them, because troubles_ exists
  // only once the manager is built.
  QueueSettings settings = load_settings_file(settings_path, folders, &set_aside);
  std::vector<DownloadItem> downloads = load_state_file(state_path, &set_aside);
  // The trigger's two ends part here: the sender stays in the manager, and the receiver goes back
  // to the caller for the scheduler-and-queue loop.
  QueueTrigger trigger = make_queue_trigger(kQueueTriggerCapacity);
  // PassKey is a private type, so only the class's own members can construct a manager, even
  // through make_shared.
  auto manager = std::make_shared<DownloadManager>(
      PassKey{}, std::move(state_path), std::move(settings_path), std::move(folders),
      std::move(downloads), std::move(settings), std::move(trigger.sender), std::move(timing));
  for (auto& report : set_aside) {
    // A handler set later with on_file_trouble still receives these, since earlier troubles are
    // handed over when it is set.
    manager->troubles_.set_aside(report.trouble, std::move(report.detail));
  }
  return Created{std::move(manager), std::move(trigger.receiver)};
}

std::vector<DownloadItem> DownloadManager::downloads() const {
  // A copy taken under the list's read lock, so callers may keep using it after the lock is
  // released.
  return list_.copy();
}

QueueSettings DownloadManager::settings() const {
  return read_settings([](const QueueSettings& settings) { return settings; });
}

std::string DownloadManager::downloads_json() const {
  return list_.json_text();
}

std::string DownloadManager::default_save_dir() const {
  return read_settings([](const QueueSettings& settings) { return settings.default_save_dir; });
}

std::optional<std::uint64_t> DownloadManager::speed_limit_kbps() const {
  return read_settings([](const QueueSettings& settings) { return settings.speed_limit_kbps; });
}

std::uint64_t DownloadManager::next_run_number() {
  return runs_.next_run_number();
}

std::optional<DownloadItem> DownloadManager::get_download(const std::string& id) const {
  return list_.get(id);
}

void DownloadManager::save_state() {
  // Blocks until a snapshot taken after this call is on disk, so it must never be called while one
  // of the manager's locks is held.
  list_.save();
}

void DownloadManager::save_state_soon() {
  list_.save_soon();
}

void DownloadManager::flush_state() {
  list_.flush();
}

void DownloadManager::on_file_trouble(FileTroubles::Handler handler) {
  troubles_.set_handler(std::move(handler));
}

void DownloadManager::trigger_queue() {
  // Never blocks; when the trigger is full, this request is dropped.
  trigger_.send();
}

}  // namespace dz
