// The byte ranges a new download is split into. Pure; any thread.
#pragma once

#include <cstdint>
#include <vector>

#include "models/chunk_info.h"

namespace dz {

inline constexpr std::uint64_t kMaxChunks = 32;

// With range support, a known size and requested > 0: min(requested, total_bytes, 32) contiguous
// chunks from byte 0, the first (total_bytes % n) one byte longer. Otherwise one chunk covering
// the whole file (0..0 when the size is unknown). Every chunk starts Pending at its first byte.
std::vector<ChunkInfo> plan_chunks(std::uint64_t total_bytes, bool supports_ranges,
                                   std::uint64_t requested);

}  // namespace dz
