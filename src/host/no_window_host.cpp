/*
 * Implements Host for runs without a display: window, tray and desktop requests fail or come back
 * empty. Posted tasks go into a mutex-guarded queue that one worker thread drains in order.
 */
#include "host/no_window_host.h"

namespace dz {

namespace {
constexpr const char* kNoDisplay = "no display";
}

// thread_ is the last member, so the mutex, queue and flags exist before the worker starts.
NoWindowHost::NoWindowHost() : thread_([this] { run_tasks(); }) {}

NoWindowHost::~NoWindowHost() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

Window* NoWindowHost::find_window(std::string_view) {
  return nullptr;
}

Status NoWindowHost::create_tray(const TrayConfig&) {
  return Error{kNoDisplay};
}

bool NoWindowHost::tray_host_present() {
  return false;
}

// Only records the code; the task thread keeps running until the host is destroyed.
void NoWindowHost::exit(int code) {
  std::lock_guard lock(mutex_);
  exit_code_ = code;
}

std::optional<int> NoWindowHost::exit_code() const {
  std::lock_guard lock(mutex_);
  return exit_code_;
}

void NoWindowHost::post_to_ui(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  wake_.notify_one();
}

Status NoWindowHost::open_file(const std::filesystem::path&) {
  return Error{kNoDisplay};
}

Status NoWindowHost::open_folder(const std::filesystem::path&) {
  return Error{kNoDisplay};
}

Status NoWindowHost::reveal_file(const std::filesystem::path&) {
  return Error{kNoDisplay};
}

void NoWindowHost::select_folder(std::string, std::optional<std::filesystem::path>,
                                 std::function<void(std::optional<std::string>)> done) {
  // Answers "cancelled" through the queue, so done runs later on the task thread and never inside
  // this call.
  post_to_ui([done = std::move(done)] { done(std::nullopt); });
}

void NoWindowHost::run_tasks() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
    // Tasks still queued when stopping is set run first, because the loop returns only once the
    // queue is empty.
    if (tasks_.empty()) return;  // stopping, and nothing left
    auto task = std::move(tasks_.front());
    tasks_.pop_front();
    // The lock is dropped while a task runs, so the task can post more tasks without deadlocking.
    lock.unlock();
    task();
    lock.lock();
  }
}

}  // namespace dz
