// A panic inside a task: an exception that reached the outermost frame of a task on a worker,
// stream, command or loop thread. The task ends there; the thread and the program go on. Such a
// panic is recorded like one on the main thread (its text on standard error and in panic.log) by
// the reporter the program sets at start; the layers below the program reach that reporter only
// through this hook. Without a reporter (tests, dz-headless) nothing is recorded.
//
// Any thread. Call report_task_panic() from inside a catch block.
#pragma once

namespace dz {

using TaskPanicReporter = void (*)() noexcept;

// Set once at start, before any task runs; null removes it.
void set_task_panic_reporter(TaskPanicReporter reporter) noexcept;

// Records the exception being handled with the reporter, if one is set. Never throws.
void report_task_panic() noexcept;

}  // namespace dz
