/*
 * Tests repair_loaded_item, which adjusts a download record read back from disk against the file
 * at its save_path. Each case builds a record, creates a file of a given length (or none) in a
 * fresh sandbox, applies the expected edits to a copy, repairs the original and compares the two
 * whole records. The cases cover pausing a running download, restarting from zero when the file is
 * gone, and pulling a single chunk back to a shorter file.
 */
#include "store/load_repair.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include "support/sandbox.h"

namespace {

using dz::ChunkStatus;
using dz::DownloadStatus;

dz::DownloadItem two_chunk_item(DownloadStatus status, std::uint64_t downloaded) {
  dz::DownloadItem item;
  item.id = "id";
  item.status = status;
  item.total_bytes = 10'000'000;
  item.downloaded_bytes = downloaded;
  item.speed_bps = 300.0;
  item.eta_seconds = 9;
  item.chunks_count = 2;
  item.supports_ranges = true;
  // The two chunks are halves of the 10'000'000 bytes, both mid-transfer at 2'000'000 and
  // 5'500'000 with non-zero speeds, so a pause has chunk state to clear.
  item.chunks = {{0, 0, 4'999'999, 2'000'000, 100.0, ChunkStatus::Downloading},
                 {1, 5'000'000, 9'999'999, 5'500'000, 200.0, ChunkStatus::Downloading}};
  return item;
}

dz::DownloadItem one_chunk_item(DownloadStatus status, std::uint64_t position) {
  dz::DownloadItem item;
  item.id = "id";
  item.status = status;
  item.downloaded_bytes = position;
  item.chunks_count = 1;
  // A single chunk whose current byte is the position under test; total_bytes stays at its
  // default.
  item.chunks = {{0, 0, 0, position, 0.0, ChunkStatus::Pending}};
  return item;
}

struct RepairCase {
  const char* name;
  dz::DownloadItem before;
  std::optional<std::uintmax_t> file_length;  // nullopt: no file at save_path
  std::function<void(dz::DownloadItem&)> expected_change;
};

// The expected result of restarting from zero: each chunk goes back to its start, Pending and
// idle, and nothing counts as downloaded. The record's status is left alone.
void reset_chunks(dz::DownloadItem& item) {
  for (auto& chunk : item.chunks) {
    chunk.current_byte = chunk.start_byte;
    chunk.status = ChunkStatus::Pending;
    chunk.speed_bps = 0.0;
  }
  item.downloaded_bytes = 0;
}

TEST(RepairLoadedItem, AppliesRulesAToCInOrder) {
  auto no_change = [](dz::DownloadItem&) {};
  // The expected result of pausing: the record and its Downloading chunks stop with speed and eta
  // at zero, while Pending and Completed chunks keep their state.
  auto pause = [](dz::DownloadItem& item) {
    item.status = DownloadStatus::Paused;
    item.speed_bps = 0.0;
    item.eta_seconds = 0;
    for (auto& chunk : item.chunks) {
      if (chunk.status == ChunkStatus::Downloading) {
        chunk.status = ChunkStatus::Pending;
        chunk.speed_bps = 0.0;
      }
    }
  };
  dz::DownloadItem mixed = two_chunk_item(DownloadStatus::Downloading, 3'000'000);
  // Chunk 1 is already Completed, so the second case shows that only Downloading chunks are sent
  // back to Pending.
  mixed.chunks[1].status = ChunkStatus::Completed;

  // The reset follows downloaded_bytes: with 0, the chunks keep positions 2'000'000 and 5'500'000
  // and only the pause applies. Failed and Completed records keep their progress when the file is
  // gone, and a running one is paused and then reset. A single chunk past the file's end moves
  // back to the file length, even in a Completed record, while two chunks stay as they are even
  // against a 100-byte file.
  const RepairCase cases[] = {
      {"running download pauses, chunks back to pending",
       two_chunk_item(DownloadStatus::Downloading, 3'000'000), 10'000'000, pause},
      {"only downloading chunks change", mixed, 10'000'000, pause},
      {"running download with nothing fetched and no file pauses",
       two_chunk_item(DownloadStatus::Downloading, 0), std::nullopt, pause},
      {"paused with a deleted file restarts from zero",
       two_chunk_item(DownloadStatus::Paused, 10'000'000), std::nullopt, reset_chunks},
      {"queued with a deleted file restarts from zero, stays queued",
       two_chunk_item(DownloadStatus::Queued, 1), std::nullopt, reset_chunks},
      {"failed with a deleted file stays", two_chunk_item(DownloadStatus::Failed, 10'000'000),
       std::nullopt, no_change},
      {"running with a deleted file pauses and restarts from zero",
       two_chunk_item(DownloadStatus::Downloading, 3'000'000), std::nullopt,
       [&](dz::DownloadItem& item) {
         pause(item);
         reset_chunks(item);
       }},
      {"completed with a deleted file stays", two_chunk_item(DownloadStatus::Completed, 10'000'000),
       std::nullopt, no_change},
      {"nothing downloaded with a deleted file stays", two_chunk_item(DownloadStatus::Paused, 0),
       std::nullopt, no_change},
      {"single chunk beyond a shorter file moves back to its length",
       one_chunk_item(DownloadStatus::Paused, 5'000'000), 4'200'000,
       [](dz::DownloadItem& item) {
         item.chunks[0].current_byte = 4'200'000;
         item.downloaded_bytes = 4'200'000;
       }},
      {"single chunk of a completed download too",
       one_chunk_item(DownloadStatus::Completed, 5'000'000), 0,
       [](dz::DownloadItem& item) {
         item.chunks[0].current_byte = 0;
         item.downloaded_bytes = 0;
       }},
      {"single chunk within a longer file stays", one_chunk_item(DownloadStatus::Paused, 4'000'000),
       4'200'000, no_change},
      {"single chunk at the file's length stays", one_chunk_item(DownloadStatus::Paused, 4'200'000),
       4'200'000, no_change},
      {"two chunks are never shortened", two_chunk_item(DownloadStatus::Paused, 7'500'000), 100,
       no_change},
  };
  for (const auto& c : cases) {
    dz::test::Sandbox box;
    dz::DownloadItem item = c.before;
    // The path is set before expected is copied, so both sides carry the same save_path.
    item.save_path = (box / "file.bin").string();
    if (c.file_length) {
      // Opening and closing an output stream makes an empty file, and resize_file then sets its
      // length, such as 4'200'000 bytes, without writing any data.
      std::filesystem::path file = item.save_path;
      { std::ofstream create(file); }
      std::filesystem::resize_file(file, *c.file_length);
    }
    dz::DownloadItem expected = item;
    c.expected_change(expected);
    // The repair works in place and looks at the file at save_path, so it must run after the file
    // has been made.
    dz::repair_loaded_item(item);
    EXPECT_EQ(item, expected) << c.name;
  }
}

}  // namespace
