// The start and the end of a run of DownloadManager::run_download_worker: what it checks and
// repairs before any request, and how the segmented fan-in ends the download.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "support/failing_allocation.h"
#include "support/files.h"
#include "support/task_panics.h"
#include "support/transfer_fixture.h"
#include "support/watchdog.h"

namespace {

namespace fs = std::filesystem;
using dz::ChunkStatus;
using dz::DownloadItem;
using dz::DownloadStatus;
using dz::test::pattern_bytes;
using dz::test::Reply;

using TransferWorker = dz::test::TransferTest;

TEST_F(TransferWorker, DownloadNotRunningIsLeftAlone) {
  server_.serve("/f", Reply{.pattern_size = 1000});
  for (auto status : {DownloadStatus::Paused, DownloadStatus::Queued, DownloadStatus::Completed}) {
    prepare("/f", 1000, 2);
    item_.save_path = (box_ / "sub" / "target.bin").string();
    item_.status = status;
    store();
    run();
    EXPECT_EQ(current(), item_) << to_string(status);
  }
  manager_->run_download_worker("unknown", {});
  EXPECT_FALSE(fs::exists(box_ / "sub"));
  EXPECT_TRUE(server_.requests().empty());
  EXPECT_FALSE(fs::exists(box_ / "downloads_state.json"));
}

TEST_F(TransferWorker, MissingFoldersAreCreated) {
  server_.serve("/f", Reply{.pattern_size = 3000});
  prepare("/f", 3000, 3);
  item_.save_path = (box_ / "a" / "b" / "target.bin").string();
  store();
  run();
  EXPECT_EQ(current().status, DownloadStatus::Completed);
  EXPECT_EQ(dz::test::read_file(box_ / "a" / "b" / "target.bin"), pattern_bytes(0, 3000));
}

TEST_F(TransferWorker, FileThatCannotBeSizedFailsTheRun) {
  dz::test::write_file(box_ / "plain", "x");
  prepare("/f", 1000, 2);
  item_.save_path = (box_ / "plain" / "target.bin").string();  // below a file, not a folder
  store();
  run();
  EXPECT_EQ(current().status, DownloadStatus::Failed);
  EXPECT_EQ(current().error_message.value_or(""),
            "Cannot create folder " + (box_ / "plain").string() + ": Not a directory");
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(TransferWorker, AFolderThatCannotBeMadeFailsTheRunNamingIt) {
  dz::test::write_file(box_ / "plain", "x");
  fs::create_directory(box_ / "x");
  struct Case {
    std::string folder;
    std::string shown;
    std::string reason;
  };
  const std::string nul(1, '\0');
  const Case cases[] = {
      {(box_ / "plain" / "sub").string(), (box_ / "plain" / "sub").string(), "Not a directory"},
      // Cut at the NUL, the text would name the folder x, which exists.
      {(box_ / "x").string() + nul + "y", (box_ / "x").string() + "\\0y",
       "The folder name contains a NUL character"},
  };
  for (const Case& c : cases) {
    prepare("/f", 1000, 2);
    item_.save_path = c.folder + "/target.bin";
    store();
    dz::test::run_guarded("the run into " + c.shown, [&] { run(); });
    EXPECT_EQ(current().status, DownloadStatus::Failed) << c.shown;
    EXPECT_EQ(current().error_message.value_or(""),
              "Cannot create folder " + c.shown + ": " + c.reason);
  }
  EXPECT_EQ(dz::test::entry_names(box_ / "x"), std::set<std::string>{});
  EXPECT_TRUE(server_.requests().empty());
}

// A name with a NUL (from a damaged state file) would reach the file named by its part before the
// NUL: the run fails and leaves that file alone, whether it thinks it created its file or not.
TEST_F(TransferWorker, ANameWithANulNeverReachesTheFileBeforeIt) {
  server_.serve("/f", Reply{.pattern_size = 1000});
  for (const bool created : {false, true}) {
    SCOPED_TRACE(created ? "created" : "not created");
    dz::test::write_file(box_ / "victim", "keep");
    prepare("/f", 1000, 2);
    item_.save_path = (box_ / "victim").string() + std::string(1, '\0') + ".bin";
    item_.file_created = created;
    store();
    dz::test::run_guarded("the run into a name with a NUL", [&] { run(); });
    EXPECT_EQ(current().status, DownloadStatus::Failed);
    EXPECT_EQ(current().error_message.value_or(""),
              "Failed to open file for writing: Invalid argument");
    EXPECT_EQ(dz::test::read_file(box_ / "victim"), "keep");
  }
}

TEST_F(TransferWorker, ResumeIntoMissingFileRestartsEveryChunk) {
  constexpr std::uint64_t kSize = 400'000;
  server_.serve("/f", Reply{.pattern_size = kSize});
  prepare("/f", kSize, 4);
  item_.chunks[0].current_byte = item_.chunks[0].end_byte + 1;
  item_.chunks[0].status = ChunkStatus::Completed;
  item_.chunks[2].current_byte = item_.chunks[2].start_byte + 5000;
  item_.chunks[2].status = ChunkStatus::Failed;
  item_.downloaded_bytes = 105'000;
  store();
  run();

  const auto d = current();
  EXPECT_EQ(d.status, DownloadStatus::Completed) << d.error_message.value_or("");
  EXPECT_EQ(file(), pattern_bytes(0, kSize));
  std::set<std::string> ranges;
  for (const auto& request : server_.requests("/f")) ranges.insert(request.range.value_or(""));
  std::set<std::string> expected;
  for (const auto& chunk : d.chunks) {
    expected.insert("bytes=" + std::to_string(chunk.start_byte) + "-" +
                    std::to_string(chunk.end_byte));
  }
  EXPECT_EQ(ranges, expected);
}

TEST_F(TransferWorker, ChunksPastTheirEndCountAsCompleted) {
  dz::test::write_file(target(), pattern_bytes(0, 3000));
  server_.serve("/f", Reply{.pattern_size = 3000});
  prepare("/f", 3000, 3);
  item_.file_created = true;
  // Every chunk fetched; two of them were stopped before they could say so.
  item_.chunks[0].status = ChunkStatus::Completed;
  item_.chunks[1].status = ChunkStatus::Downloading;
  item_.chunks[2].status = ChunkStatus::Pending;
  for (auto& chunk : item_.chunks) chunk.current_byte = chunk.end_byte + 1;
  store();
  run();

  const auto d = current();
  EXPECT_EQ(d.status, DownloadStatus::Completed);
  for (const auto& chunk : d.chunks) EXPECT_EQ(chunk.status, ChunkStatus::Completed);
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(TransferWorker, RunThatLeavesAChunkUnfinishedFailsInsteadOfStayingDownloading) {
  // A damaged record: two chunks share the index 0, so completing one cannot complete the other.
  server_.serve("/f", Reply{.pattern_size = 2000});
  prepare("/f", 2000, 2);
  item_.chunks[1].index = 0;
  store();
  run();
  const auto d = current();
  EXPECT_EQ(d.status, DownloadStatus::Failed);
  EXPECT_EQ(d.error_message.value_or(""), "Transfer ended before every chunk was complete");
}

TEST_F(TransferWorker, StoppedSegmentedRunLeavesTheStatusToTheStopper) {
  server_.serve("/f", Reply{.pattern_size = 4000, .stall_after = 10});
  prepare("/f", 4000, 2);
  std::stop_source stop;
  stop.request_stop();  // a pause that came before the run started its streams
  run(stop);
  const auto d = current();
  EXPECT_EQ(d.status, DownloadStatus::Downloading);
  EXPECT_FALSE(d.error_message);
  EXPECT_FALSE(fs::exists(box_ / "downloads_state.json"));
}

}  // namespace

namespace {

// The first copy of the download's URL made by another thread than the test's fails with
// std::bad_alloc: in a chunk thread when the worker runs on the test's thread, in the worker
// when it runs on its own.
class TransferWorkerAllocation : public dz::test::TransferTest {
 protected:
  void arm() {
    const std::string path = "/" + std::string(380, 'u');
    server_.serve(path, Reply{.pattern_size = 4000});
    prepare(path, 4000, 2);
    dz::test::fail_next_allocation_of(item_.url.size() + 1);
  }
  void TearDown() override { dz::test::disarm_allocation_failure(); }
};

TEST_F(TransferWorkerAllocation, ExceptionInAChunkThreadFailsTheDownloadNotTheProcess) {
  dz::test::TaskPanics panics;
  set_speed_limit(1024 * 1024);  // a limited run gives each chunk a thread of its own
  arm();
  run();
  EXPECT_TRUE(dz::test::allocation_failure_fired());
  EXPECT_EQ(panics.texts(), std::vector<std::string>{"std::bad_alloc"});
  EXPECT_EQ(current().status, DownloadStatus::Failed);
  EXPECT_EQ(current().error_message.value_or(""), "Task execution error: std::bad_alloc");
}

TEST_F(TransferWorkerAllocation, ExceptionInTheWorkerFailsTheDownloadNotTheProcess) {
  dz::test::TaskPanics panics;
  arm();
  run_async(std::stop_source()).join();
  EXPECT_TRUE(dz::test::allocation_failure_fired());
  EXPECT_EQ(panics.texts(), std::vector<std::string>{"std::bad_alloc"});
  EXPECT_EQ(current().status, DownloadStatus::Failed);
  EXPECT_EQ(current().error_message.value_or(""), "Task execution error: std::bad_alloc");
  EXPECT_TRUE(server_.requests().empty());
}

}  // namespace
