#include "base/open_files_limit.h"

#include <sys/resource.h>

#include <fstream>

namespace dz {
namespace {

// The kernel's ceiling for one process's descriptors; 0 when it cannot be read.
rlim_t per_process_ceiling() {
  std::ifstream file("/proc/sys/fs/nr_open");
  unsigned long long value = 0;
  if (!(file >> value)) return 0;
  return static_cast<rlim_t>(value);
}

}  // namespace

std::uint64_t raise_open_files_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  rlim_t wanted = limit.rlim_max;
  // An unlimited hard limit cannot be the soft one: the kernel refuses more than its ceiling.
  if (wanted == RLIM_INFINITY) wanted = per_process_ceiling();
  if (wanted > limit.rlim_cur) {
    const rlimit raised{wanted, limit.rlim_max};
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit.rlim_cur = wanted;
  }
  return static_cast<std::uint64_t>(limit.rlim_cur);
}

}  // namespace dz
