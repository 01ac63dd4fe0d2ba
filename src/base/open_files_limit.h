// The process's limit on open descriptors (RLIMIT_NOFILE). Sessions usually start programs with a
// soft limit of 1,024 and a far higher hard limit; a download manager at its allowed maximum (20
// downloads of 32 chunks, a socket per chunk) needs more than the soft one. Like other network
// programs, the program and dz-headless raise the soft limit to the hard one at start.
#pragma once

#include <cstdint>

namespace dz {

// Raises the soft limit to the hard one (to the kernel's per-process ceiling when the hard limit
// is unlimited). Returns the soft limit in force afterwards: unchanged when it cannot be raised.
// Call at start, from the main thread, before descriptors are opened on other threads.
std::uint64_t raise_open_files_limit();

}  // namespace dz
