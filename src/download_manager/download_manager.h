// DownloadManager: the one shared owner of the download list, the settings, the cancel map, the
// task map, the run counter and the queue trigger's sending end. Created once at start-up and
// shared by std::shared_ptr with every command, worker and background loop.
//
// Thread rules (every method may be called from any thread):
// - Each piece of shared state sits behind its own lock and is reached only through the accessors
//   below, which run a function while holding that one lock. Keep those functions short: no
//   network, no sleeping, no waiting on other threads.
// - One manager lock at a time: never call another accessor, a save, or any method that takes a
//   lock from inside an accessor's function. Doing so is a programming error and aborts the
//   process with a message rather than deadlocking.
// - Never save while holding a lock: save_state() and save_settings() take the read lock of what
//   they write themselves and hold it until the file is replaced. Change the list with
//   write_list(), let it return, then call save_state().
// - Records leave a lock as copies (downloads(), settings(), or a value returned by a function).
//   A function may return anything except references or pointers into the guarded data.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <stop_token>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "download_manager/known_folders.h"
#include "download_manager/queue_trigger.h"
#include "download_manager/transfer_timings.h"
#include "download_manager/worker_handle.h"
#include "models/add_download_request.h"
#include "models/download_item.h"
#include "models/queue_settings.h"

namespace dz {

// One entry per download whose worker may still be told to stop. The run number tells a newer
// run's entry from an older one; request_stop() on `stop` stops the worker and its chunk tasks.
struct CancelEntry {
  std::uint64_t run_number = 0;
  std::stop_source stop;
};
using CancelMap = std::unordered_map<std::string, CancelEntry>;

// One entry per download whose worker may still be waited for.
struct TaskEntry {
  std::uint64_t run_number = 0;
  WorkerHandle handle;
};
using TaskMap = std::unordered_map<std::string, TaskEntry>;

class DownloadManager {
  struct PassKey {
    explicit PassKey() = default;
  };

 public:
  struct Created {
    std::shared_ptr<DownloadManager> manager;
    QueueTriggerReceiver queue_trigger;  // for the scheduler-and-queue loop
  };

  // Resolves and creates the data directory (<local application data>/DiroZadorira, or
  // ./DiroZadorira when there is no such folder), then builds the manager with with_paths().
  // Never fails.
  static Created create(KnownFolders folders = KnownFolders::system());

  // Loads the settings (defaults, or the file's after the clamp), then the download list (empty,
  // or the file's after the load-time repair), and builds the manager. Writes nothing; never
  // fails. Start-up thread only, before other threads use the files.
  static Created with_paths(std::filesystem::path state_path, std::filesystem::path settings_path,
                            KnownFolders folders = KnownFolders::system());

  DownloadManager(PassKey, std::filesystem::path state_path, std::filesystem::path settings_path,
                  KnownFolders folders, std::vector<DownloadItem> downloads, QueueSettings settings,
                  QueueTriggerSender trigger);
  DownloadManager(const DownloadManager&) = delete;
  DownloadManager& operator=(const DownloadManager&) = delete;

  const std::filesystem::path& state_path() const { return state_path_; }
  const std::filesystem::path& settings_path() const { return settings_path_; }
  const KnownFolders& known_folders() const { return folders_; }

  // fn(const std::vector<DownloadItem>&) under the list's read lock; returns fn's result.
  template <typename F>
  auto read_list(F&& fn) const {
    LockScope scope(this);
    std::shared_lock lock(list_mutex_);
    return std::forward<F>(fn)(std::as_const(downloads_));
  }
  // fn(std::vector<DownloadItem>&) under the list's write lock; returns fn's result.
  template <typename F>
  auto write_list(F&& fn) {
    LockScope scope(this);
    std::unique_lock lock(list_mutex_);
    return std::forward<F>(fn)(downloads_);
  }
  // fn(const QueueSettings&) under the settings' read lock.
  template <typename F>
  auto read_settings(F&& fn) const {
    LockScope scope(this);
    std::shared_lock lock(settings_mutex_);
    return std::forward<F>(fn)(std::as_const(settings_));
  }
  // fn(QueueSettings&) under the settings' write lock.
  template <typename F>
  auto write_settings(F&& fn) {
    LockScope scope(this);
    std::unique_lock lock(settings_mutex_);
    return std::forward<F>(fn)(settings_);
  }
  // fn(CancelMap&) under the cancel map's lock.
  template <typename F>
  auto with_cancel_map(F&& fn) {
    LockScope scope(this);
    std::lock_guard lock(cancel_mutex_);
    return std::forward<F>(fn)(cancel_map_);
  }
  // fn(TaskMap&) under the task map's lock.
  template <typename F>
  auto with_task_map(F&& fn) {
    LockScope scope(this);
    std::lock_guard lock(task_mutex_);
    return std::forward<F>(fn)(task_map_);
  }

  // Copies taken under the read lock.
  std::vector<DownloadItem> downloads() const;
  QueueSettings settings() const;

  // The next run number: 1 for the first call, never repeated.
  std::uint64_t next_run_number();

  // Asks the scheduler-and-queue loop for one more pass. Never blocks; a full trigger drops it.
  void trigger_queue();

  // Replaces the state file with the current list (indented JSON) through atomic_write. Takes the
  // list's read lock itself and holds it until the file is replaced. Failures are dropped.
  void save_state();
  // Replaces the settings file with the current settings, the same way.
  void save_settings();

  // --- Adding.

  // Turns a request into a new download at the end of the list and returns it: probes the URL
  // (holding no lock; a failed probe is logged as a warning and replaced by defaults), sanitizes
  // the name, chooses the first " (n)" variant whose target no file-system entry (symlinks not
  // followed) and no download in the list that is not Completed already uses, plans the chunks,
  // saves the state file and, for a Queued download, triggers the queue. The name is chosen and
  // the item appended under one hold of the list's write lock, so concurrent additions never
  // share a target. Never fails; blocks for the probe's duration.
  DownloadItem add_download(const AddDownloadRequest& request);

  // --- Progress accounting: how a transfer reports. Any thread; each takes the list's write lock
  // once. An unknown id changes nothing. The three progress reports never change a download's
  // status, ignore a download that is already Completed or Failed, and never save.

  // A chunk's position and speed; recomputes the download's downloaded bytes, speed and ETA.
  void update_chunk_progress(const std::string& id, std::uint64_t index, std::uint64_t current_byte,
                             double speed_bps);
  // The single stream's position and speed (also into its one chunk, if it has exactly one).
  void update_single_progress(const std::string& id, std::uint64_t downloaded_bytes,
                              double speed_bps);
  // A chunk fetched its whole range: it becomes Completed at `position` (its end_byte + 1).
  void mark_chunk_completed(const std::string& id, std::uint64_t index, std::uint64_t position);
  // The download is complete: Completed when the file on disk has total_bytes (or the size is
  // unknown), else Failed with the size-mismatch text; Failed too when the file has vanished.
  // Reads the file's length under the list's write lock. Saves the state file.
  void mark_completed(const std::string& id);
  // The download ends Failed with `message`; its Downloading chunks become Failed. Saves.
  void mark_failed(const std::string& id, const std::string& message);

  // --- Transfers.

  // The transfer of one download, run on the calling thread from start to end: single stream, or
  // one thread per unfinished chunk. `cancel` is the run's one stop source (also kept in the
  // cancel map); a stop request pauses the run without changing the status, and a failing chunk
  // requests it to stop its siblings. Every outcome reaches the list through the operations
  // above; nothing is thrown. Blocks until the transfer and all its chunk threads have ended.
  void run_download_worker(const std::string& id, std::stop_source cancel);

  // The times the transfers use; runs started afterwards take the new values.
  void set_transfer_timings(const TransferTimings& timings);
  TransferTimings transfer_timings() const;

 private:
  // Marks this thread as holding one of this manager's locks; taking a second one aborts.
  class LockScope {
   public:
    explicit LockScope(const DownloadManager* manager);
    ~LockScope();
    LockScope(const LockScope&) = delete;
    LockScope& operator=(const LockScope&) = delete;

   private:
    const DownloadManager* manager_;
  };

  const std::filesystem::path state_path_;
  const std::filesystem::path settings_path_;
  const KnownFolders folders_;

  mutable std::shared_mutex list_mutex_;
  std::vector<DownloadItem> downloads_;
  mutable std::shared_mutex settings_mutex_;
  QueueSettings settings_;
  std::mutex cancel_mutex_;
  CancelMap cancel_map_;
  std::mutex task_mutex_;
  TaskMap task_map_;

  QueueTriggerSender trigger_;
  std::atomic<std::uint64_t> run_counter_{0};

  // Not one of the manager's locks above: held only to copy the value.
  mutable std::mutex timings_mutex_;
  TransferTimings timings_;
};

}  // namespace dz
