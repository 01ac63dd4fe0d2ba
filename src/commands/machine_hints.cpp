/*
 * Counts the cores in this process's CPU affinity mask and turns that count into recommended
 * concurrent downloads and chunks per file, with the texts that explain them. The count comes from
 * a dynamically sized CPU set that grows until the kernel accepts it. The two functions share no
 * state; get_system_info passes the first's result straight into the second.
 */
#include "commands/machine_hints.h"

#include <sched.h>

#include <cerrno>
#include <cstddef>
#include <memory>
#include <string>

namespace dz {
namespace {

// Frees the set from CPU_ALLOC through CPU_FREE on every return path, including each retry of the
// growing loop.
struct CpuSetFree {
  void operator()(cpu_set_t* set) const { CPU_FREE(set); }
};

}  // namespace

std::optional<std::uint64_t> available_cpu_cores() {
  // The kernel refuses a set smaller than its own CPU mask (EINVAL); grow until it fits.
  for (int cpus = 1024; cpus <= (1 << 20); cpus *= 2) {
    std::unique_ptr<cpu_set_t, CpuSetFree> set(CPU_ALLOC(cpus));
    if (!set) return std::nullopt;
    const std::size_t size = CPU_ALLOC_SIZE(cpus);
    CPU_ZERO_S(size, set.get());
    if (sched_getaffinity(0, size, set.get()) == 0) {
      const int count = CPU_COUNT_S(size, set.get());
      // An empty affinity set is reported as unknown, so the caller falls back to its default.
      if (count <= 0) return std::nullopt;
      return static_cast<std::uint64_t>(count);
    }
    if (errno != EINVAL) return std::nullopt;
  }
  return std::nullopt;
}

SystemInfo system_info_for(std::optional<std::uint64_t> cores) {
  SystemInfo info;
  // Both nullopt and 0 give 4 cores, which lands in the 4–7 band: 3 downloads and 8 chunks.
  // Likewise, 12 cores gives 4 and 12, and 20 cores gives 5 and 16.
  info.cpu_cores = cores.value_or(0) > 0 ? *cores : 4;
  if (info.cpu_cores >= 16) {
    info.recommended_max_downloads = 5;
    info.recommended_chunks = 16;
  } else if (info.cpu_cores >= 8) {
    info.recommended_max_downloads = 4;
    info.recommended_chunks = 12;
  } else if (info.cpu_cores >= 4) {
    info.recommended_max_downloads = 3;
    info.recommended_chunks = 8;
  } else {
    info.recommended_max_downloads = 2;
    info.recommended_chunks = 4;
  }
  const std::string cores_text = std::to_string(info.cpu_cores);
  const std::string chunks_text = std::to_string(info.recommended_chunks);
  info.cpu_reason = "Detected " + cores_text + " CPU cores on your PC. We recommend " +
                    std::to_string(info.recommended_max_downloads) +
                    " concurrent downloads so each file gets full bandwidth without overloading "
                    "your internet or processor.";
  info.chunks_reason = "Recommended: " + chunks_text + " chunks per file for your " + cores_text +
                       " CPU cores. Splitting a file into " + chunks_text +
                       " pieces is like having " + chunks_text +
                       " delivery trucks delivering at once, giving 3x\u20135x faster speeds.";
  info.os_name = "Linux";
  return info;
}

}  // namespace dz
