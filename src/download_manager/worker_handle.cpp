/*
 * Both sides of one worker run share a WorkerState made by make_worker_handle. The completion side
 * sets finished under the mutex, wakes every waiter and drops its reference. Handles only read
 * that flag or wait on it, and a handle without state counts as finished.
 */
#include "download_manager/worker_handle.h"

#include <condition_variable>
#include <mutex>

namespace dz {

namespace detail {
struct WorkerState {
  std::mutex mutex;
  std::condition_variable ended;
  bool finished = false;
};
}  // namespace detail

bool WorkerHandle::finished() const {
  if (!state_) return true;
  std::lock_guard lock(state_->mutex);
  return state_->finished;
}

bool WorkerHandle::wait_for(std::chrono::steady_clock::duration timeout) const {
  if (!state_) return true;
  std::unique_lock lock(state_->mutex);
  return state_->ended.wait_for(lock, timeout, [this] { return state_->finished; });
}

void WorkerHandle::wait() const {
  if (!state_) return;
  std::unique_lock lock(state_->mutex);
  state_->ended.wait(lock, [this] { return state_->finished; });
}

WorkerCompletion& WorkerCompletion::operator=(WorkerCompletion&& other) noexcept {
  if (this != &other) {
    // Ends the run this completion held before taking the other's, so no handle waiting on the old
    // state hangs.
    mark_finished();
    state_ = std::move(other.state_);
  }
  return *this;
}

void WorkerCompletion::mark_finished() noexcept {
  if (!state_) return;
  {
    std::lock_guard lock(state_->mutex);
    state_->finished = true;
  }
  state_->ended.notify_all();
  // Dropping the state makes a second call, such as the destructor after an explicit call, return
  // at once.
  state_.reset();
}

std::pair<WorkerHandle, WorkerCompletion> make_worker_handle() {
  auto state = std::make_shared<detail::WorkerState>();
  return {WorkerHandle(state), WorkerCompletion(state)};
}

}  // namespace dz
