/*
 * Drives a download manager's worker threads with a scripted body: the constructor installs run()
 * as the manager's worker body, and each run records itself, then waits on the entry gate, its
 * ending and the exit gate under one mutex and condition variable. Setters change what runs do
 * when they next reach those points. finish() opens everything, stops every run and waits for all
 * worker threads; the destructor calls it before removing the body, so no installed body outlives
 * this object.
 */
#include "support/fake_worker.h"
#include "support/manager_access.h"

#include <algorithm>
#include <stdexcept>

namespace dz::test {

FakeWorker::FakeWorker(std::shared_ptr<DownloadManager> manager) : manager_(std::move(manager)) {
  manager_->set_worker_body(
      [this](DownloadManager& target, const std::string& id, std::stop_source cancel) {
        run(target, id, std::move(cancel));
      });
}

FakeWorker::~FakeWorker() {
  finish();
  manager_->set_worker_body(nullptr);
}

void FakeWorker::set_ending(Ending ending) {
  std::lock_guard lock(mutex_);
  ending_ = ending;
}

void FakeWorker::set_end_status(std::optional<DownloadStatus> status) {
  std::lock_guard lock(mutex_);
  end_status_ = status;
}

void FakeWorker::hold_entry() {
  std::lock_guard lock(mutex_);
  entry_held_ = true;
}

void FakeWorker::open_entry() {
  {
    std::lock_guard lock(mutex_);
    entry_held_ = false;
  }
  changed_.notify_all();
}

void FakeWorker::hold_exit() {
  std::lock_guard lock(mutex_);
  exit_held_ = true;
}

void FakeWorker::release_exit() {
  {
    std::lock_guard lock(mutex_);
    exit_held_ = false;
  }
  changed_.notify_all();
}

void FakeWorker::release(const std::string& id) {
  {
    std::lock_guard lock(mutex_);
    released_.insert(id);
  }
  changed_.notify_all();
}

std::vector<FakeWorker::Run> FakeWorker::runs() const {
  std::lock_guard lock(mutex_);
  return runs_;
}

bool FakeWorker::wait_for_runs(std::size_t n, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return runs_.size() >= n; });
}

bool FakeWorker::wait_until_all_ended(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::vector<WorkerHandle> handles;
  {
    std::lock_guard lock(mutex_);
    // Copies the handles under the lock and waits outside it, since ending runs must take the
    // mutex again to leave their waits.
    handles = handles_;
  }
  return std::all_of(handles.begin(), handles.end(), [&](const WorkerHandle& handle) {
    // All handles share one deadline, so the whole wait stays within timeout; all_of stops at the
    // first handle that times out.
    return handle.wait_for(deadline - std::chrono::steady_clock::now());
  });
}

void FakeWorker::finish() {
  std::vector<std::stop_source> stops;
  {
    std::lock_guard lock(mutex_);
    finishing_ = true;
    entry_held_ = false;
    exit_held_ = false;
    stops = stops_;
  }
  for (auto& stop : stops) stop.request_stop();
  changed_.notify_all();
  // Runs that have not begun yet are in the task map; they end at once when they begin.
  const auto pending = dz::test::with_task_map(*manager_, [](const TaskMap& tasks) {
    std::vector<WorkerHandle> handles;
    for (const auto& [id, entry] : tasks) handles.push_back(entry.handle);
    return handles;
  });
  // Waits first on runs still in the task map, which may not have reached run() and so are not yet
  // in handles_.
  for (const auto& handle : pending) handle.wait_for(std::chrono::minutes(1));
  wait_until_all_ended(std::chrono::minutes(1));
}

void FakeWorker::run(DownloadManager& manager, const std::string& id, std::stop_source cancel) {
  // The task-map entry is in place before the worker thread starts.
  auto [run_number, handle] = dz::test::with_task_map(manager, [&](TaskMap& tasks) {
    auto it = tasks.find(id);
    return it == tasks.end() ? std::pair<std::uint64_t, WorkerHandle>{}
                             : std::pair{it->second.run_number, it->second.handle};
  });
  const std::stop_token token = cancel.get_token();

  std::unique_lock lock(mutex_);
  // Recorded before the entry gate so finish() can stop and wait for runs that are still held
  // there.
  stops_.push_back(cancel);
  handles_.push_back(handle);
  changed_.wait(lock, [&] { return !entry_held_; });
  runs_.push_back(Run{id, run_number, token.stop_requested()});
  changed_.notify_all();

  // Once finish() has begun, new runs end at once whatever ending was set.
  const Ending ending = finishing_ ? Ending::AtOnce : ending_;
  if (ending == Ending::Throws) throw std::runtime_error("fake transfer fault");
  if (ending == Ending::Blocks) {
    changed_.wait(lock, token, [&] { return finishing_ || released_.contains(id); });
  }
  changed_.wait(lock, [&] { return !exit_held_; });
  const auto end_status = end_status_;
  lock.unlock();

  // A stopped run writes no status, so a test can tell stopped runs from ones that ran to their
  // end.
  if (end_status && !token.stop_requested()) {
    dz::test::write_list(manager, [&](std::vector<DownloadItem>& items) {
      for (auto& item : items) {
        if (item.id == id) item.status = *end_status;
      }
    });
    manager.save_state();
  }
}

}  // namespace dz::test
