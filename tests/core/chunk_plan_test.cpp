/*
 * Checks plan_chunks, which splits a file's byte count into contiguous, inclusive byte ranges.
 * When ranges are not supported or at most one chunk is asked for, there is a single chunk. The
 * chunk count is capped by the file size and by 32, and the ranges must tile the whole file
 * without overflow even at the largest size.
 */
#include "download_manager/chunk_plan.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

using Range = std::pair<std::uint64_t, std::uint64_t>;

// Reduces each chunk to its inclusive start and end bytes so plans can be compared as plain pairs.
std::vector<Range> ranges(const std::vector<dz::ChunkInfo>& chunks) {
  std::vector<Range> out;
  for (const dz::ChunkInfo& c : chunks) out.emplace_back(c.start_byte, c.end_byte);
  return out;
}

TEST(PlanChunks, SplitsIntoContiguousRangesOnlyWhenRangesWork) {
  struct Case {
    std::uint64_t total;
    bool ranges;
    std::uint64_t requested;
    std::vector<Range> expected;
  };
  // For 10 bytes in 3 chunks the sizes are 4, 3 and 3, so the remainder goes to the earliest
  // chunks. For 5 bytes with 8 requested, there are only 5 one-byte chunks, so the count never
  // exceeds the byte count.
  const Case cases[] = {
      {10, true, 3, {{0, 3}, {4, 6}, {7, 9}}},
      {5, true, 8, {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}}},
      {2, true, 2, {{0, 0}, {1, 1}}},
      {1, true, 8, {{0, 0}}},
      {0, true, 8, {{0, 0}}},        // no size: one chunk 0..0
      {1000, false, 8, {{0, 999}}},  // no ranges: one chunk over the whole file
      {1000, true, 0, {{0, 999}}},   // a request for 0 chunks: one chunk
      {1000, true, 1, {{0, 999}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ranges(dz::plan_chunks(c.total, c.ranges, c.requested)), c.expected)
        << c.total << " " << c.ranges << " " << c.requested;
  }
}

TEST(PlanChunks, SizesChunksEvenlyAndCapsTheirNumberAt32) {
  // 1048576 bytes in 8 chunks gives 131072 bytes each, every chunk pending with no progress and no
  // speed yet.
  const auto eight = dz::plan_chunks(1048576, true, 8);
  ASSERT_EQ(eight.size(), 8u);
  for (std::uint64_t i = 0; i < 8; ++i) {
    EXPECT_EQ(eight[i].index, i);
    EXPECT_EQ(eight[i].start_byte, i * 131072);
    EXPECT_EQ(eight[i].end_byte, i * 131072 + 131071);
    EXPECT_EQ(eight[i].current_byte, eight[i].start_byte);
    EXPECT_EQ(eight[i].speed_bps, 0.0);
    EXPECT_EQ(eight[i].status, dz::ChunkStatus::Pending);
  }

  // 100 chunks are requested, but the plan stops at 32 and the last chunk still ends on the file's
  // final byte.
  const auto capped = dz::plan_chunks(10'000'000'000ull, true, 100);
  ASSERT_EQ(capped.size(), 32u);
  EXPECT_EQ(capped.back().end_byte, 10'000'000'000ull - 1);

  // The largest size: no overflow, the ranges still tile the file.
  const auto huge = dz::plan_chunks(UINT64_MAX, true, 32);
  ASSERT_EQ(huge.size(), 32u);
  EXPECT_EQ(huge.front().start_byte, 0u);
  for (std::size_t i = 1; i < huge.size(); ++i) {
    EXPECT_EQ(huge[i].start_byte, huge[i - 1].end_byte + 1);
  }
  // With UINT64_MAX bytes the last valid offset is one less, which the last chunk must end on.
  EXPECT_EQ(huge.back().end_byte, UINT64_MAX - 1);
}

}  // namespace
