#include "support/watchdog.h"

#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>

namespace dz::test {

void run_guarded(const std::string& what, const std::function<void()>& work,
                 std::chrono::seconds deadline) {
  std::packaged_task<void()> task(work);
  std::future<void> ended = task.get_future();
  std::thread runner(std::move(task));
  if (ended.wait_for(deadline) != std::future_status::ready) {
    // The work is stuck (and may hold locks the rest of the test needs): nothing can be undone.
    std::fprintf(stderr, "%s: did not end; the test process is stopped\n", what.c_str());
    std::fflush(stderr);
    std::abort();
  }
  runner.join();
  ended.get();  // an exception of the work reaches the test
}

}  // namespace dz::test
