/*
 * Holds the reporter in an atomic function pointer, so setting and calling it need no lock.
 */
#include "base/task_panic.h"

#include <atomic>

namespace dz {
namespace {

std::atomic<TaskPanicReporter> reporter{nullptr};

}  // namespace

void set_task_panic_reporter(TaskPanicReporter r) noexcept {
  reporter.store(r, std::memory_order_release);
}

void report_task_panic() noexcept {
  if (const TaskPanicReporter r = reporter.load(std::memory_order_acquire)) r();
}

}  // namespace dz
