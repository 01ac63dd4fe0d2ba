/*
 * Keeps panic texts in one process-wide record. The reporter appends to it, and the TaskPanics
 * methods read it under the same mutex. The constructor clears the record before it installs the
 * reporter, so texts from an earlier instance do not show.
 */
#include "support/task_panics.h"

#include <condition_variable>
#include <exception>
#include <mutex>

#include "base/task_panic.h"

namespace dz::test {
namespace {

struct Record {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> texts;
};

Record& record() {
  static auto* r = new Record;  // reports may come from threads that outlive a test
  return *r;
}

void remember() noexcept {
  std::string text = "unknown";
  try {
    // Rethrowing the current exception is how its what() text is reached. Any other payload keeps
    // the text "unknown".
    std::rethrow_exception(std::current_exception());
  } catch (const std::exception& e) {
    text = e.what();
  } catch (...) {
  }
  std::lock_guard lock(record().mutex);
  record().texts.push_back(std::move(text));
  record().changed.notify_all();
}

}  // namespace

TaskPanics::TaskPanics() {
  {
    std::lock_guard lock(record().mutex);
    record().texts.clear();
  }
  set_task_panic_reporter(&remember);
}

TaskPanics::~TaskPanics() {
  set_task_panic_reporter(nullptr);
}

std::vector<std::string> TaskPanics::texts() const {
  std::lock_guard lock(record().mutex);
  return record().texts;
}

bool TaskPanics::wait_for(std::size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(record().mutex);
  // The predicate is checked under the lock before waiting. Texts already recorded count, and a
  // spurious wake-up does not end the wait early.
  return record().changed.wait_for(lock, timeout, [n] { return record().texts.size() >= n; });
}

}  // namespace dz::test
