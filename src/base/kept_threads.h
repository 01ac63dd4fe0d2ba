// Threads kept waiting for the next task after finishing one, so work that arrives in small
// pieces (chunk streams, page commands) does not start and tear down a thread per piece. Every
// task gets a thread at once, a waiting one or a new one: tasks never queue behind each other,
// since some of them wait for others. A thread that waited `idle_limit` without a task ends.
//
// A pool is made once and never destroyed: its waiting threads may outlive main(). Any thread may
// call run().
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace dz {

class KeptThreads {
 public:
  // `stack_bytes` 0: the system's default stack size.
  KeptThreads(std::size_t stack_bytes, std::chrono::milliseconds idle_limit);
  KeptThreads(const KeptThreads&) = delete;
  KeptThreads& operator=(const KeptThreads&) = delete;

  // Runs `task` on a waiting thread, or on a new one when none is waiting. Throws
  // std::system_error when a new thread is needed and cannot be started; `task` is not run then.
  // What a task throws ends that task only: it is recorded as a panic (base/task_panic.h) and the
  // thread goes on.
  void run(std::function<void()> task);

 private:
  static void* thread_main(void* start);
  void serve(std::function<void()> task);

  const std::size_t stack_bytes_;
  const std::chrono::milliseconds idle_limit_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  std::size_t waiting_ = 0;  // threads waiting for a task
};

}  // namespace dz
