#include "transfer/stream_threads.h"

#include <utility>

#include "base/kept_threads.h"

namespace dz {

void run_on_stream_thread(std::function<void()> task) {
  // Never destroyed: waiting threads may outlive main().
  static KeptThreads* const threads =
      new KeptThreads(kStreamThreadStackBytes, kStreamThreadIdleLimit);
  threads->run(std::move(task));
}

}  // namespace dz
