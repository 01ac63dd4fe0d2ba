// RunRegistry: the download-level runs of one manager. It owns the cancel map (the stop signal of
// each download's current run), the task map (the handle that observes each run's end) and the
// run counter. A run is begun before its worker thread starts, finished by that worker on every
// path, and stopped or waited for by pauses and cancels. The run number tells a newer run's entries
// from an older one's, so a late finish never removes a newer run's entries.
//
// Any thread. Its lock is one of the manager's (LockScope owner given at construction) and is
// never held while a stop is requested or a run is waited for: stop callbacks of a transfer run
// on the stopping thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "download_manager/worker_handle.h"
#include "store/lock_scope.h"

namespace dz {

// One entry per download whose worker may still be told to stop. request_stop() on `stop` stops
// the worker and its chunk tasks.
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

struct ManagerTestAccess;

class RunRegistry {
 public:
  explicit RunRegistry(const void* lock_owner) : lock_owner_(lock_owner) {}
  RunRegistry(const RunRegistry&) = delete;
  RunRegistry& operator=(const RunRegistry&) = delete;

  // A new run of `id`: the next run number and a stop source, both map entries put in place
  // (replacing an older run's), and the completion its worker marks when it ends.
  struct Begun {
    std::uint64_t run_number = 0;
    std::stop_source cancel;
    WorkerCompletion completion;
  };
  Begun begin(const std::string& id);

  // The end of a run: removes the id's entries that still carry `run_number`.
  void finish(const std::string& id, std::uint64_t run_number) noexcept;

  // Removes the id's stop entry and requests the stop. True when there was one.
  bool stop(const std::string& id);
  // The same for each id.
  void stop(const std::vector<std::string>& ids);

  // Stops the runs of `ids` at once. The handles of those with a run still observed, and for each
  // id whether it had a run (a stop entry or a handle).
  struct Stopping {
    std::vector<WorkerHandle> runs;
    std::vector<bool> had_run;
  };
  Stopping stop_all(const std::vector<std::string>& ids);

  // Waits at most `timeout` for the id's current run (if one is observed) to end; the handle
  // stays in the map.
  void wait(const std::string& id, std::chrono::steady_clock::duration timeout) const;
  // Takes the id's handle out of the map and waits at most `timeout` for the run to end; a run
  // still going on afterwards goes on detached.
  void release(const std::string& id, std::chrono::steady_clock::duration timeout);

  // The ids whose run has not ended yet.
  std::unordered_set<std::string> busy() const;

  // The next run number: 1 for the first call, never repeated.
  std::uint64_t next_run_number();

 private:
  friend struct ManagerTestAccess;

  template <typename F>
  auto locked(F&& fn) const {
    LockScope scope(lock_owner_);
    std::lock_guard lock(mutex_);
    return std::forward<F>(fn)();
  }

  const void* const lock_owner_;
  mutable std::mutex mutex_;
  CancelMap cancel_map_;
  TaskMap task_map_;
  std::uint64_t run_counter_ = 0;
};

}  // namespace dz
