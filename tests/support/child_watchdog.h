// Runs a piece of a test in a child process that cannot hang the test or eat the machine: the
// child is killed by an alarm if it has not ended after a generous time, and may map at most a
// few gibibytes more than it had. A regression that blocks or reads without end then fails the
// test instead of stopping the suite. The limit is no timing assert: the body is expected to end
// at once.
#pragma once

#include <functional>
#include <string>

namespace dz::test {

// How the child ended: "exit 0", "exit 3", or "killed by signal 14 (the watchdog's alarm)".
std::string run_in_watched_child(const std::function<int()>& body);

}  // namespace dz::test
