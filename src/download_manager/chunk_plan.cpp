/*
 * Splits a download's byte span into contiguous, inclusive ranges for separate chunk tasks. It
 * falls back to one whole-file range when the server lacks range support, the size is unknown
 * (zero) or no chunks are requested.
 */
#include "download_manager/chunk_plan.h"

#include <algorithm>

namespace dz {

std::vector<ChunkInfo> plan_chunks(std::uint64_t total_bytes, bool supports_ranges,
                                   std::uint64_t requested) {
  std::uint64_t n = 1;
  if (supports_ranges && total_bytes > 0 && requested > 0) {
    // Capping by total_bytes keeps every chunk at least one byte long. For example, 10 bytes with
    // requested 4 gives n=4, base 2 and rem 2, so the ranges are 0-2, 3-5, 6-7 and 8-9.
    n = std::min({requested, total_bytes, kMaxChunks});
  }
  if (n == 1) {
    return {ChunkInfo{.index = 0,
                      .start_byte = 0,
                      .end_byte = total_bytes == 0 ? 0 : total_bytes - 1,
                      .current_byte = 0,
                      .speed_bps = 0.0,
                      .status = ChunkStatus::Pending}};
  }
  const std::uint64_t base = total_bytes / n;
  const std::uint64_t rem = total_bytes % n;
  std::vector<ChunkInfo> chunks;
  chunks.reserve(n);
  std::uint64_t start = 0;
  for (std::uint64_t i = 0; i < n; ++i) {
    const std::uint64_t size = base + (i < rem ? 1 : 0);
    chunks.push_back(ChunkInfo{.index = i,
                               .start_byte = start,
                               .end_byte = start + size - 1,
                               .current_byte = start,
                               .speed_bps = 0.0,
                               .status = ChunkStatus::Pending});
    start += size;
  }
  return chunks;
}

}  // namespace dz
