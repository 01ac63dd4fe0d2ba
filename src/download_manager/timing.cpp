/*
 * Milliseconds from system_clock since the epoch, truncated by duration_cast.
 */
#include "download_manager/timing.h"

namespace dz {

std::int64_t system_now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace dz
