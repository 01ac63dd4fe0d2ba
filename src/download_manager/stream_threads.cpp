#include "download_manager/stream_threads.h"

#include <pthread.h>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <system_error>
#include <utility>

namespace dz {
namespace {

struct Pool {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::function<void()>> tasks;
  std::size_t waiting = 0;  // threads waiting for a task
};

// Made once and never destroyed: waiting threads may outlive main().
Pool& pool() {
  static Pool* const instance = new Pool;
  return *instance;
}

void run_task(std::function<void()>& task) noexcept {
  try {
    task();
  } catch (...) {
    // The streams catch their own exceptions; nothing may end a shared thread.
  }
  task = nullptr;  // what the task holds goes before the thread waits again
}

void* thread_main(void* start) {
  std::function<void()> task = std::move(*static_cast<std::function<void()>*>(start));
  delete static_cast<std::function<void()>*>(start);
  Pool& shared = pool();
  for (;;) {
    run_task(task);
    std::unique_lock lock(shared.mutex);
    ++shared.waiting;
    const bool got = shared.wake.wait_for(lock, kStreamThreadIdleLimit,
                                          [&shared] { return !shared.tasks.empty(); });
    --shared.waiting;
    if (!got) return nullptr;
    task = std::move(shared.tasks.front());
    shared.tasks.pop_front();
  }
}

}  // namespace

void run_on_stream_thread(std::function<void()> task) {
  Pool& shared = pool();
  {
    std::lock_guard lock(shared.mutex);
    // Every queued task has a waiting thread of its own that has not taken it yet.
    if (shared.waiting > shared.tasks.size()) {
      shared.tasks.push_back(std::move(task));
      shared.wake.notify_one();
      return;
    }
  }
  auto start = std::make_unique<std::function<void()>>(std::move(task));
  pthread_attr_t attributes;
  int error = pthread_attr_init(&attributes);
  if (error == 0) {
    error = pthread_attr_setstacksize(&attributes, kStreamThreadStackBytes);
    if (error == 0) error = pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    if (error == 0) error = pthread_create(&thread, &attributes, thread_main, start.get());
    pthread_attr_destroy(&attributes);
  }
  if (error != 0) throw std::system_error(error, std::generic_category());
  (void)start.release();  // the new thread owns it
}

}  // namespace dz
