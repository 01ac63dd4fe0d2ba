// DownloadManager: the one shared owner of the download list (download_list.h), the settings, the
// runs of the downloads (run_registry.h) and the queue trigger's sending end. Created once at
// start-up and shared by std::shared_ptr with every command, worker and background loop. The
// public operations below are the whole of it: the list, the settings and the run maps sit behind
// their own locks inside.
//
// Thread rules (every method may be called from any thread):
// - Each lock is held only for a short function: no network, no sleeping, no waiting on other
//   threads, and never a second of this manager's locks or a save (that aborts the process with a
//   message rather than deadlocking).
// - Records leave a lock as copies (downloads(), settings(), get_download()).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/result.h"
#include "download_manager/queue_trigger.h"
#include "download_manager/run_registry.h"
#include "download_manager/start_over_count.h"
#include "download_manager/timing.h"
#include "download_manager/worker_handle.h"
#include "models/add_download_request.h"
#include "models/download_item.h"
#include "models/global_stats.h"
#include "models/queue_settings.h"
#include "store/download_list.h"
#include "store/file_troubles.h"
#include "store/known_folders.h"
#include "store/lock_scope.h"

namespace dz {

class DownloadManager;
class ManagerTransferHost;

// The longest waits for a stopping worker: one download's cancel, and each download's in
// cancel-all.
inline constexpr std::chrono::milliseconds kCancelWait{1500};
inline constexpr std::chrono::milliseconds kCancelAllWaitEach{1000};
// The longest wait of a pause for its stopping run, before it flushes the file and saves.
inline constexpr std::chrono::milliseconds kPauseWait{1000};

// The settings update's answer to a default_save_dir with a NUL character.
inline constexpr std::string_view kSaveDirHoldsNul =
    "The default download folder cannot contain a NUL character";

// The transfer of one run: called once per start of a download, on that run's own worker thread,
// with the download id and the run's stop source (shared with the cancel map, so a stop requested
// at any time, even before the body starts, is seen). It returns when the run has ended; every
// outcome goes into the download list through the manager. Failures are values: an exception
// that escapes is swallowed by the worker task, which still cleans up.
using WorkerBody =
    std::function<void(DownloadManager& manager, const std::string& id, std::stop_source cancel)>;

// Starts `body` on a new thread that nobody joins. Throws (std::system_error, as std::thread does)
// when the system has no thread to give.
using ThreadStarter = std::function<void(std::function<void()> body)>;

class DownloadManager : public std::enable_shared_from_this<DownloadManager> {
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
  static Created create(KnownFolders folders = KnownFolders::system(), Timing timing = {});

  // The data directory: <local application data>/DiroZadorira, or ./DiroZadorira when there is
  // no such folder.
  static std::filesystem::path data_directory(const KnownFolders& folders);
  // Creates it, its owner's alone (mode 0700), with any missing parents. A failure is logged with
  // its cause, nothing else: the program then runs with what it has, and each failing save says so.
  static void create_data_directory(const std::filesystem::path& data_dir);
  // Builds the manager on the files of that directory.
  static Created in_directory(const std::filesystem::path& data_dir,
                              KnownFolders folders = KnownFolders::system(), Timing timing = {});

  // Loads the settings (defaults, or the file's after the clamp), then the download list (empty,
  // or the file's after the load-time repair), and builds the manager. Writes nothing; never
  // fails. Start-up thread only, before other threads use the files.
  static Created with_paths(std::filesystem::path state_path, std::filesystem::path settings_path,
                            KnownFolders folders = KnownFolders::system(), Timing timing = {});

  DownloadManager(PassKey, std::filesystem::path state_path, std::filesystem::path settings_path,
                  KnownFolders folders, std::vector<DownloadItem> downloads, QueueSettings settings,
                  QueueTriggerSender trigger, Timing timing);
  DownloadManager(const DownloadManager&) = delete;
  DownloadManager& operator=(const DownloadManager&) = delete;

  const std::filesystem::path& state_path() const { return list_.state_path(); }
  const std::filesystem::path& settings_path() const { return settings_path_; }
  const KnownFolders& known_folders() const { return folders_; }
  // The clocks given at creation.
  std::int64_t wall_now_ms() const { return timing_.wall_ms(); }
  std::chrono::steady_clock::time_point steady_now() const { return timing_.steady_now(); }

  // Copies taken under the read lock.
  std::vector<DownloadItem> downloads() const;
  QueueSettings settings() const;
  // The list as compact JSON (the reply of get_all_downloads), written under the read lock with
  // no copy of the list.
  std::string downloads_json() const;
  // Single settings, read under the settings' lock.
  std::string default_save_dir() const;
  std::optional<std::uint64_t> speed_limit_kbps() const;

  // The next run number: 1 for the first call, never repeated.
  std::uint64_t next_run_number();

  // Asks the scheduler-and-queue loop for one more pass. Never blocks; a full trigger drops it.
  void trigger_queue();

  // Replaces the state file with the current list (indented JSON) through atomic_write, and
  // returns once it is on disk. Never called under one of the manager's locks. Failures are
  // logged, not returned.
  void save_state();
  // The same for a change that no caller waits for (a transfer's end, a download's start): returns
  // at once; the change is written within the timing's deferred_save_delay, together with the
  // others asked for meanwhile (see download_list.h).
  void save_state_soon();
  // Returns once every change saved so far, deferred ones included, is on disk. For an orderly
  // exit, which ends the process without destroying the manager.
  void flush_state();
  // Replaces the settings file with the current settings (holding the settings' read lock until
  // the file is replaced).
  void save_settings();

  // Where the user learns of a failing save or of a file set aside at start-up (file_troubles.h);
  // what happened before is handed over at once.
  void on_file_trouble(FileTroubles::Handler handler);

  // --- Queue, scheduler, pause and resume (any thread unless stated) ---

  // Starts the scheduler-and-queue loop on its own thread: a tick at once and then every
  // tick_interval of the manager's timing (release the scheduled downloads due by its wall clock,
  // then one queue pass), and one queue pass per queue-trigger message. Passes never overlap. The
  // loop runs until the returned thread is destroyed or asked to stop; the application keeps it
  // for the life of the process.
  static std::jthread start_scheduler_and_queue_loop(std::shared_ptr<DownloadManager> manager,
                                                     QueueTriggerReceiver trigger);

  // The tick's release: every Scheduled download whose scheduled_at is present and not later
  // than now_ms becomes Queued (scheduled_at kept). Saves when one changed; true then.
  bool release_scheduled(std::int64_t now_ms);

  // One queue pass: marks Queued downloads Downloading in list order while fewer than
  // max_concurrent_downloads are Downloading, asks for a deferred save, and starts one worker
  // thread per download.
  // A download whose previous worker still runs stays Queued; that worker's end triggers the
  // queue. A download whose worker thread cannot be started ends Failed (saved) and frees its
  // slot. Never stops anything. Passes are serialized.
  void do_process_queue();

  // The worker task of one run, on the calling thread: runs the worker body, then removes the
  // id's cancel-map and task-map entries if they still carry run_number, then triggers the queue.
  // The clean-up runs whatever the body did, exceptions included.
  void start_download_worker(const std::string& id, std::stop_source cancel,
                             std::uint64_t run_number) noexcept;

  // Stops the id's running worker if any (removes and signals its cancel-map entry), then turns
  // a Queued or Downloading download into Paused and saves. True when it was paused. For a
  // download with a file of its own, the save waits (at most kPauseWait) for the stopped run to
  // end and flushes the file's data first, so the saved positions never run ahead of the disk.
  bool pause_download(const std::string& id);
  // Pauses every Queued and Downloading download as pause_download does, but all in one hold of
  // the write lock before any run is stopped (so no queue pass starts one of them on the way),
  // with one wait (at most kPauseWait) for the stopped runs and one save at the end (always).
  void pause_all();
  // Turns every Paused and Failed download into Queued with the error cleared; when one changed,
  // saves and triggers the queue.
  void resume_all();

  // A copy of the first download whose id equals `id` byte for byte.
  std::optional<DownloadItem> get_download(const std::string& id) const;

  // Replaces the transfer that worker threads run (run_download_worker by default; tests put a
  // fake in its place, and an empty body ends every run at once). Runs already started keep the
  // body they took.
  void set_worker_body(WorkerBody body);
  // Replaces how worker threads are started (a detached std::thread by default); tests make it
  // fail the way the system does when it is out of threads.
  void set_thread_starter(ThreadStarter starter);

  // --- Adding.

  // Turns a request into a new download at the end of the list and returns it: probes the URL
  // (holding no lock; a failed probe is logged as a warning and replaced by defaults), sanitizes
  // the name, normalises the folder (normal_path), chooses the first " (n)" variant whose target
  // no file-system entry (symlinks not followed) and no download in the list that is not
  // Completed already uses (paths compared with same_target), plans the chunks,
  // saves the state file and, for a Queued download, triggers the queue. The name is chosen and
  // the item appended under one hold of the list's write lock, so concurrent additions never
  // share a target. Never fails; blocks for the probe's duration.
  DownloadItem add_download(const AddDownloadRequest& request);

  // --- Operations that only the commands reach. Any thread; each takes one manager lock at a time
  // and saves after releasing it. Blocking (waits for a stopping worker, reads a file).

  // Adds each request in order the way add_download does (one after another, no lock held
  // between them), but saves once, after the last, and then triggers the queue once more. The new
  // items, in request order; all of them are on disk when it returns.
  std::vector<DownloadItem> add_batch_downloads(const std::vector<AddDownloadRequest>& requests);
  // A Paused, Failed or Scheduled download becomes Queued with error_message and scheduled_at
  // cleared; then saves and triggers the queue. False (nothing written) for any other status or
  // an unknown id.
  bool resume_download(const std::string& id);
  // Cancels one download: pauses it (stopping its worker), waits at most `wait` for the worker to
  // end (a worker still running afterwards goes on detached), removes the download from the list,
  // stops any run started for it meanwhile, and with `delete_file` unlinks its target file if the
  // download created it (only a regular file, never a folder or a link; kept while another
  // download still targets that path; a failure is logged as "Could not delete file {}: {}").
  // Saves, also for an unknown id. Always true.
  bool cancel_download(const std::string& id, bool delete_file,
                       std::chrono::milliseconds wait = kCancelWait);
  // Cancels every download that is neither Completed nor Failed the same way, waiting at most
  // `wait_each` per download; file deletion errors are ignored. Saves.
  void cancel_all(bool delete_files, std::chrono::milliseconds wait_each = kCancelAllWaitEach);
  // Removes every Completed download (their files stay) and saves, also when none was removed.
  void clear_completed();
  // Exchanges the download with its neighbour in the waiting set (Queued, Paused, Scheduled):
  // direction "up" or "down", ASCII case-insensitive. Saves and answers true when two downloads
  // changed places; false (nothing written) in every other case.
  bool reorder_queue(const std::string& id, std::string_view direction);
  // Pauses the download (stopping its worker) and makes it Scheduled for `epoch_millis`, whatever
  // its status; saves. False for an unknown id. Fails with "Scheduled time must be in the future"
  // (changing nothing) unless now_ms (the wall clock when not given) < epoch_millis.
  Result<bool> schedule_download(const std::string& id, std::int64_t epoch_millis);
  Result<bool> schedule_download(const std::string& id, std::int64_t epoch_millis,
                                 std::int64_t now_ms);
  // Totals over the list, taken in one pass under the read lock.
  GlobalStats get_global_stats() const;
  // Replaces the settings with the clamped `settings`, saves the settings file, triggers the queue.
  // Fails with kSaveDirHoldsNul, changing nothing, for a default_save_dir with a NUL character.
  Status update_settings(QueueSettings settings);
  // The digest of a Completed download's file as lower-case hex ("sha256"/"sha-256" or "md5",
  // ASCII case-insensitive), stored on the download (if it is still in the list) and saved.
  // No lock is held while the file is read. The error texts are the command's.
  Result<std::string> calculate_checksum(const std::string& id, std::string_view algorithm);

  // --- Transfers.

  // The host a run of this manager reports to: progress accounting on this manager's list, the
  // terminal marks, the file claim (manager_transfer_host.h).
  ManagerTransferHost transfer_host();

  // The transfer of one download (transfer_worker.h), run on the calling thread from start to end
  // against this manager's transfer_host() with the current transfer timings. `cancel` is
  // the run's one stop source (also kept in the cancel map). Every outcome reaches the list
  // through that host; nothing is thrown.
  void run_download_worker(const std::string& id, std::stop_source cancel);

  // The times the transfers use; runs started afterwards take the new values.
  void set_transfer_timings(const TransferTimings& timings);
  TransferTimings transfer_timings() const;

 private:
  friend struct ManagerTestAccess;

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

  const std::filesystem::path settings_path_;
  const KnownFolders folders_;

  FileTroubles troubles_;
  DownloadList list_;
  RunRegistry runs_;
  StartOverCount start_overs_;
  mutable std::shared_mutex settings_mutex_;
  QueueSettings settings_;

  QueueTriggerSender trigger_;

  WorkerBody worker_body() const;
  ThreadStarter thread_starter() const;
  // add_download without its save and its queue trigger.
  DownloadItem append_download(const AddDownloadRequest& request);
  // Inserts the run's map entries and starts its worker thread.
  void spawn_worker(const std::string& id);
  // A run whose worker thread could not be started: a download still Downloading ends Failed
  // with `reason` and is saved; one paused meanwhile is left as it is.
  void fail_unstarted_run(const std::string& id, const std::string& reason) noexcept;
  // The end of every run: map clean-up guarded by the run number, then a queue trigger.
  void finish_worker_run(const std::string& id, std::uint64_t run_number) noexcept;

  // Not manager data locks: pass_mutex_ serializes queue passes and is taken before any of the
  // locks above (the list's, the run registry's and the settings'); worker_body_mutex_ guards only
  // the copies of the body and the starter.
  std::mutex pass_mutex_;
  mutable std::mutex worker_body_mutex_;
  WorkerBody worker_body_ = &DownloadManager::run_download_worker;
  ThreadStarter thread_starter_ = [](std::function<void()> body) {
    std::thread(std::move(body)).detach();
  };

  // The clocks and the tick never change; the transfer part is replaced under timings_mutex_,
  // which is not one of the manager's locks above: held only to copy the value.
  Timing timing_;
  mutable std::mutex timings_mutex_;
};

}  // namespace dz
