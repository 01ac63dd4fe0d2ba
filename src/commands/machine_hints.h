// The machine hints of get_system_info: the processor cores this process may run on (its CPU
// affinity) and the download settings recommended for that many. Any thread; asks the system
// afresh on every call.
#pragma once

#include <cstdint>
#include <optional>

#include "models/system_info.h"

namespace dz {

// The cores in this process's CPU affinity set; nullopt when the system cannot tell.
std::optional<std::uint64_t> available_cpu_cores();

// The hints for `cores`; 4 cores are assumed when the count is unknown (or 0).
SystemInfo system_info_for(std::optional<std::uint64_t> cores);

}  // namespace dz
