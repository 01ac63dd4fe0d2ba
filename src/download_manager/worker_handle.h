// The handle of one worker run, kept in the manager's task map. The worker itself runs detached;
// the handle only observes its end, so dropping a handle never blocks and never stops the worker.
// The worker holds the matching WorkerCompletion and marks the run finished when it is destroyed,
// on every path (return or exception). Both sides are safe to use from any thread.
#pragma once

#include <chrono>
#include <memory>
#include <utility>

namespace dz {

namespace detail {
struct WorkerState;
}

class WorkerCompletion;

class WorkerHandle {
 public:
  WorkerHandle() = default;  // an empty handle counts as finished

  bool finished() const;
  // True when the run finished within the timeout.
  bool wait_for(std::chrono::steady_clock::duration timeout) const;
  void wait() const;

 private:
  friend std::pair<WorkerHandle, WorkerCompletion> make_worker_handle();
  explicit WorkerHandle(std::shared_ptr<detail::WorkerState> state) : state_(std::move(state)) {}
  std::shared_ptr<detail::WorkerState> state_;
};

class WorkerCompletion {
 public:
  WorkerCompletion() = default;
  WorkerCompletion(WorkerCompletion&&) noexcept = default;
  WorkerCompletion& operator=(WorkerCompletion&& other) noexcept;
  WorkerCompletion(const WorkerCompletion&) = delete;
  WorkerCompletion& operator=(const WorkerCompletion&) = delete;
  ~WorkerCompletion() { mark_finished(); }

  void mark_finished() noexcept;

 private:
  friend std::pair<WorkerHandle, WorkerCompletion> make_worker_handle();
  explicit WorkerCompletion(std::shared_ptr<detail::WorkerState> state)
      : state_(std::move(state)) {}
  std::shared_ptr<detail::WorkerState> state_;
};

std::pair<WorkerHandle, WorkerCompletion> make_worker_handle();

}  // namespace dz
