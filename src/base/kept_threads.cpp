#include "base/kept_threads.h"

#include <pthread.h>

#include <memory>
#include <system_error>
#include <utility>

#include "base/task_panic.h"

namespace dz {
namespace {

struct Start {
  KeptThreads* pool;
  std::function<void()> task;
};

void run_task(std::function<void()>& task) noexcept {
  try {
    task();
  } catch (...) {
    // The tasks answer their own failures, so this is a panic: it ends the task, not the thread.
    report_task_panic();
  }
  task = nullptr;  // what the task holds goes before the thread waits again
}

}  // namespace

KeptThreads::KeptThreads(std::size_t stack_bytes, std::chrono::milliseconds idle_limit)
    : stack_bytes_(stack_bytes), idle_limit_(idle_limit) {}

void* KeptThreads::thread_main(void* start) {
  std::unique_ptr<Start> owned(static_cast<Start*>(start));
  KeptThreads* pool = owned->pool;
  std::function<void()> task = std::move(owned->task);
  owned.reset();
  pool->serve(std::move(task));
  return nullptr;
}

void KeptThreads::serve(std::function<void()> task) {
  for (;;) {
    run_task(task);
    std::unique_lock lock(mutex_);
    ++waiting_;
    const bool got = wake_.wait_for(lock, idle_limit_, [this] { return !tasks_.empty(); });
    --waiting_;
    if (!got) return;
    task = std::move(tasks_.front());
    tasks_.pop_front();
  }
}

void KeptThreads::run(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    // Every queued task has a waiting thread of its own that has not taken it yet.
    if (waiting_ > tasks_.size()) {
      tasks_.push_back(std::move(task));
      wake_.notify_one();
      return;
    }
  }
  auto start = std::make_unique<Start>(Start{this, std::move(task)});
  pthread_attr_t attributes;
  int error = pthread_attr_init(&attributes);
  if (error == 0) {
    if (stack_bytes_ != 0) error = pthread_attr_setstacksize(&attributes, stack_bytes_);
    if (error == 0) error = pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    if (error == 0) error = pthread_create(&thread, &attributes, thread_main, start.get());
    pthread_attr_destroy(&attributes);
  }
  if (error != 0) throw std::system_error(error, std::generic_category());
  (void)start.release();  // the new thread owns it
}

}  // namespace dz
