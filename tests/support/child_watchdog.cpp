/*
 * Runs a test body in a forked child under a wall-clock alarm and an address-space cap, then waits
 * for the child and reports as text whether it exited or was killed; the parent never runs the
 * body itself.
 */
#include "support/child_watchdog.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <string>

namespace dz::test {
namespace {

constexpr unsigned kWatchdogSeconds = 60;
constexpr rlim_t kExtraAddressSpace = rlim_t{4} << 30;

// The address space the process maps now, from /proc/self/status (sanitizers map a lot at
// start, so the limit is set above what is there).
rlim_t mapped_now() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // The value is in kB, so "VmSize:  2048 kB" gives 2048 * 1024 bytes; stoull skips the blanks
    // and stops at the unit.
    if (line.rfind("VmSize:", 0) == 0) return rlim_t{std::stoull(line.substr(7))} * 1024;
  }
  return 0;
}

}  // namespace

std::string run_in_watched_child(const std::function<int()>& body) {
  // Flushes stdio first so text buffered in the parent is not written twice, once by each process.
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child < 0) return "fork failed";
  if (child == 0) {
    ::alarm(kWatchdogSeconds);
    const rlim_t limit = mapped_now() + kExtraAddressSpace;
    const rlimit cap{limit, limit};
    ::setrlimit(RLIMIT_AS, &cap);
    int code = 0;
    try {
      code = body();
    } catch (...) {
      // An escaping exception becomes exit code 125 instead of leaving the child's body.
      code = 125;
    }
    std::fflush(nullptr);
    ::_exit(code);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return "waitpid failed";
  }
  if (WIFEXITED(status)) return "exit " + std::to_string(WEXITSTATUS(status));
  const int signal = WTERMSIG(status);
  return "killed by signal " + std::to_string(signal) +
         (signal == SIGALRM ? " (the watchdog's alarm)" : "");
}

}  // namespace dz::test
