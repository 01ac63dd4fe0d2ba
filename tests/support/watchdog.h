// A watchdog for tests of faults that used to hang (a blocking open, an endless loop under a
// lock): the work runs on its own thread, and when it has not ended by a generous deadline the
// test process ends with a message, failing the test instead of hanging the suite. The deadline
// only stands guard; no test asserts on how long the work took.
#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace dz::test {

inline constexpr std::chrono::seconds kHangDeadline{120};

// Runs `work` and returns once it has ended; aborts the process, naming `what`, when it has not
// ended after `deadline`.
void run_guarded(const std::string& what, const std::function<void()>& work,
                 std::chrono::seconds deadline = kHangDeadline);

}  // namespace dz::test
