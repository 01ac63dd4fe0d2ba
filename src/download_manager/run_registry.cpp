/*
 * Tracks each download's current run in two maps keyed by download id, guarded by one mutex taken
 * inside locked(). Each entry carries the run number handed out by begin. finish erases an entry
 * only when its number matches, so it never touches a newer run's entry. Stop calls take the stop
 * source out under the lock and request the stop only after the lock is released. wait and release
 * get the handle under the lock and wait outside it.
 */
#include "download_manager/run_registry.h"

namespace dz {

RunRegistry::Begun RunRegistry::begin(const std::string& id) {
  auto [handle, completion] = make_worker_handle();
  Begun run{0, std::stop_source(), std::move(completion)};
  locked([&] {
    // The counter starts at 0, so the first run is number 1; next_run_number draws from the same
    // counter, so no two numbers repeat.
    run.run_number = ++run_counter_;
    try {
      // insert_or_assign replaces an older run's entry; that run's later finish carries an older
      // number and leaves the new entry alone.
      cancel_map_.insert_or_assign(id, CancelEntry{run.run_number, run.cancel});
      task_map_.insert_or_assign(id, TaskEntry{run.run_number, handle});
    } catch (...) {
      // Out of memory: no half-registered run is left behind.
      if (auto it = cancel_map_.find(id);
          it != cancel_map_.end() && it->second.run_number == run.run_number) {
        cancel_map_.erase(it);
      }
      // Rethrown so the caller can treat the run as never started.
      throw;
    }
  });
  return run;
}

void RunRegistry::finish(const std::string& id, std::uint64_t run_number) noexcept {
  locked([&] {
    if (auto it = cancel_map_.find(id);
        it != cancel_map_.end() && it->second.run_number == run_number) {
      cancel_map_.erase(it);
    }
    if (auto it = task_map_.find(id);
        it != task_map_.end() && it->second.run_number == run_number) {
      task_map_.erase(it);
    }
  });
}

bool RunRegistry::stop(const std::string& id) {
  std::optional<std::stop_source> taken = locked([&]() -> std::optional<std::stop_source> {
    auto it = cancel_map_.find(id);
    if (it == cancel_map_.end()) return std::nullopt;
    // The entry is taken out, so a second stop for the same id returns false.
    std::stop_source stop = std::move(it->second.stop);
    cancel_map_.erase(it);
    return stop;
  });
  if (!taken) return false;
  // Requested outside the lock because a transfer's stop callbacks run on this thread; the task
  // entry stays, so the run's end can still be waited for.
  taken->request_stop();
  return true;
}

void RunRegistry::stop(const std::vector<std::string>& ids) {
  std::vector<std::stop_source> taken = locked([&] {
    std::vector<std::stop_source> stops;
    for (const auto& id : ids) {
      if (auto it = cancel_map_.find(id); it != cancel_map_.end()) {
        stops.push_back(std::move(it->second.stop));
        cancel_map_.erase(it);
      }
    }
    return stops;
  });
  for (auto& stop : taken) stop.request_stop();
}

RunRegistry::Stopping RunRegistry::stop_all(const std::vector<std::string>& ids) {
  Stopping out;
  // had_run is indexed like ids: had_run[i] answers for ids[i].
  out.had_run.assign(ids.size(), false);
  std::vector<std::stop_source> taken = locked([&] {
    std::vector<std::stop_source> stops;
    for (std::size_t i = 0; i < ids.size(); ++i) {
      if (auto it = cancel_map_.find(ids[i]); it != cancel_map_.end()) {
        stops.push_back(std::move(it->second.stop));
        cancel_map_.erase(it);
        out.had_run[i] = true;
      }
      if (auto it = task_map_.find(ids[i]); it != task_map_.end()) {
        // The handle is copied, not taken: the entry stays until the worker's finish removes it.
        out.runs.push_back(it->second.handle);
        out.had_run[i] = true;
      }
    }
    return stops;
  });
  for (auto& stop : taken) stop.request_stop();
  return out;
}

void RunRegistry::wait(const std::string& id, std::chrono::steady_clock::duration timeout) const {
  const std::optional<WorkerHandle> running = locked([&]() -> std::optional<WorkerHandle> {
    if (auto it = task_map_.find(id); it != task_map_.end()) return it->second.handle;
    return std::nullopt;
  });
  if (running) (void)running->wait_for(timeout);
}

void RunRegistry::release(const std::string& id, std::chrono::steady_clock::duration timeout) {
  const std::optional<WorkerHandle> taken = locked([&]() -> std::optional<WorkerHandle> {
    auto it = task_map_.find(id);
    if (it == task_map_.end()) return std::nullopt;
    // Once moved out, busy() no longer lists this id, even if the run goes on past the timeout.
    WorkerHandle handle = std::move(it->second.handle);
    task_map_.erase(it);
    return handle;
  });
  if (taken) (void)taken->wait_for(timeout);
}

std::unordered_set<std::string> RunRegistry::busy() const {
  return locked([&] {
    std::unordered_set<std::string> ids;
    for (const auto& [id, entry] : task_map_) {
      // An entry whose handle reports finished is not counted, even before finish removes it.
      if (!entry.handle.finished()) ids.insert(id);
    }
    return ids;
  });
}

std::uint64_t RunRegistry::next_run_number() {
  return locked([&] { return ++run_counter_; });
}

}  // namespace dz
