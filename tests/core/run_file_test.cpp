// A file changed underneath a running download: cut, replaced by another program's file or by a
// folder while the loopback server holds the replies back. The run must notice, end the download
// Failed (never Completed with wrong bytes), and the next run must start over and end with the
// served bytes, leaving the other program's file alone.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "support/files.h"
#include "support/manager_access.h"
#include "support/transfer_fixture.h"

namespace {

namespace fs = std::filesystem;
using dz::ChunkStatus;
using dz::DownloadItem;
using dz::DownloadStatus;
using dz::test::FixtureServer;
using dz::test::pattern_bytes;
using dz::test::read_file;
using dz::test::Reply;

using FileChangedUnderneath = dz::test::TransferTest;

constexpr std::uint64_t kHeld = 100'000;  // bytes of each reply before it waits for the release

// Bytes [offset, offset + count) of the file; shorter when the file is.
std::string file_bytes(const fs::path& path, std::uint64_t offset, std::uint64_t count) {
  std::ifstream in(path, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(offset));
  std::string bytes(count, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(count));
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

TEST_F(FileChangedUnderneath, TheDownloadFailsAndTheNextRunStartsOverWithTheServedBytes) {
  enum class Change { CutToZero, ReplacedByAFile, ReplacedByAFolder, Removed };
  struct Case {
    const char* name;
    std::uint64_t size;   // served
    std::uint64_t total;  // known to the record (0: unknown)
    std::uint64_t chunks;
    Change change;
    std::string text;
  };
  const std::string changed = "The file was changed by another program during the download";
  const std::string gone = "Downloaded file no longer exists: " + target().string();
  const Case cases[] = {
      {"cut to 0 under 4 chunks", 1'200'000, 1'200'000, 4, Change::CutToZero, changed},
      {"cut to 0 under one stream", 1'200'000, 1'200'000, 1, Change::CutToZero, changed},
      {"cut to 0, unknown size", 1'200'000, 0, 1, Change::CutToZero, changed},
      {"another file renamed over it, 4 chunks", 1'200'000, 1'200'000, 4, Change::ReplacedByAFile,
       changed},
      {"another file renamed over it, one stream", 1'200'000, 1'200'000, 1, Change::ReplacedByAFile,
       changed},
      {"a folder in its place, unknown size", 1'200'000, 0, 1, Change::ReplacedByAFolder, changed},
      {"removed under 4 chunks", 1'200'000, 1'200'000, 4, Change::Removed, gone},
  };
  const std::string foreign = "another program's file";
  // The replies wait for the test, not for a clock: no read time-out while they are held.
  auto timings = manager_->transfer_timings();
  timings.read_timeout = std::chrono::minutes(5);
  manager_->set_transfer_timings(timings);
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(target());
    fs::remove_all(box_ / "target (1).bin");
    FixtureServer held;
    const std::string path = "/f" + std::to_string(n++);
    held.serve(path, Reply{.pattern_size = c.size,
                           .length = c.total > 0 ? Reply::Length::Content : Reply::Length::Close,
                           .stall_after = kHeld,
                           .stall_until_released = true});
    prepare(path, c.total, c.chunks);
    item_.url = held.url(path);
    store();

    // Every stream has written what it was sent and waits for the rest.
    std::stop_source stop;
    auto worker = run_async(stop);
    const std::uint64_t part = c.size / c.chunks;
    ASSERT_TRUE(wait_for([&](const DownloadItem&) {
      for (std::uint64_t start = 0; start < c.chunks * part; start += part) {
        if (file_bytes(target(), start, kHeld) != pattern_bytes(start, kHeld)) return false;
      }
      return true;
    }));
    switch (c.change) {
      case Change::CutToZero:
        fs::resize_file(target(), 0);
        break;
      case Change::ReplacedByAFile:
        dz::test::write_file(box_ / "elsewhere", foreign);
        fs::rename(box_ / "elsewhere", target());
        break;
      case Change::ReplacedByAFolder:
        fs::remove(target());
        fs::create_directory(target());
        break;
      case Change::Removed:
        fs::remove(target());
        break;
    }
    held.release();
    worker.join();

    const DownloadItem failed = current();
    ASSERT_EQ(failed.status, DownloadStatus::Failed);
    EXPECT_EQ(failed.error_message.value_or(""), c.text);
    // Nothing fetched so far counts: the file does not hold it.
    EXPECT_EQ(failed.downloaded_bytes, 0u);
    for (const auto& chunk : failed.chunks) {
      EXPECT_EQ(chunk.current_byte, chunk.start_byte) << chunk.index;
      EXPECT_EQ(chunk.status, ChunkStatus::Pending) << chunk.index;
    }

    // Run again against a server that holds nothing back.
    server_.serve(path, Reply{.pattern_size = c.size});
    dz::test::write_list(*manager_, [&](std::vector<DownloadItem>& items) {
      items.front().status = DownloadStatus::Downloading;
      items.front().error_message.reset();
      items.front().url = server_.url(path);
    });
    run();
    const DownloadItem done = current();
    ASSERT_EQ(done.status, DownloadStatus::Completed) << done.error_message.value_or("");
    EXPECT_TRUE(read_file(done.save_path) == pattern_bytes(0, c.size));
    switch (c.change) {
      case Change::CutToZero:
      case Change::Removed:
        EXPECT_EQ(done.save_path, target().string());
        break;
      case Change::ReplacedByAFile:
        EXPECT_EQ(read_file(target()), foreign);
        EXPECT_EQ(done.save_path, (box_ / "target (1).bin").string());
        break;
      case Change::ReplacedByAFolder:
        EXPECT_TRUE(fs::is_directory(target()));
        EXPECT_EQ(done.save_path, (box_ / "target (1).bin").string());
        break;
    }
  }
}

}  // namespace
