// Real transfers from the loopback server driven by the queue: pausing and resuming mid-transfer,
// and a manager process killed mid-transfer whose download a new manager repairs and completes.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>

#include "download_manager/download_manager.h"
#include "support/files.h"
#include "support/fixture_server.h"
#include "support/manager_sandbox.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using dz::DownloadStatus;
using dz::test::FixtureServer;
using dz::test::ManagerSandbox;
using dz::test::pattern_bytes;
using dz::test::Reply;

constexpr std::uint64_t kSize = 2'000'000;  // four chunks of 500,000 bytes

// Polls `done` until it holds or the timeout passes.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds timeout = 30s) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// Bytes [offset, offset + count) of the file; shorter when the file is.
std::string file_bytes(const fs::path& path, std::uint64_t offset, std::uint64_t count) {
  std::ifstream in(path, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(offset));
  std::string bytes(count, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(count));
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

// True once the first `count` bytes of every chunk's range are on disk.
bool chunk_heads_written(const fs::path& path, std::uint64_t count) {
  for (std::uint64_t start = 0; start < kSize; start += kSize / 4) {
    if (file_bytes(path, start, count) != pattern_bytes(start, count)) return false;
  }
  return true;
}

// Each reply sends its first 100,000 bytes and then stalls until the server stops.
Reply stalling() {
  return Reply{.pattern_size = kSize, .stall_after = 100'000};
}

TEST(CrashRecovery, DownloadOfAKilledProcessIsRepairedToPausedAndResumeAllCompletesIt) {
  ManagerSandbox box;
  FixtureServer server;
  server.serve("/big.bin", stalling());
  const fs::path save_dir = box.box / "Downloads";
  const fs::path target = save_dir / "big.bin";

  const std::string data_dir = box.box.path().string();
  const std::string url = server.url("/big.bin");
  const std::string save = save_dir.string();
  char* child_argv[] = {const_cast<char*>(DZ_DOWNLOAD_CHILD), const_cast<char*>(data_dir.c_str()),
                        const_cast<char*>(url.c_str()), const_cast<char*>(save.c_str()), nullptr};
  pid_t child = 0;
  ASSERT_EQ(posix_spawn(&child, DZ_DOWNLOAD_CHILD, nullptr, nullptr, child_argv, environ), 0);
  const bool mid_transfer = eventually([&] { return chunk_heads_written(target, 100'000); });
  ::kill(child, SIGKILL);
  int wait_status = 0;
  ASSERT_EQ(::waitpid(child, &wait_status, 0), child);
  ASSERT_TRUE(mid_transfer) << "the child never wrote the start of every chunk";
  ASSERT_TRUE(WIFSIGNALED(wait_status));

  const auto at_kill = box.saved();
  ASSERT_EQ(at_kill.size(), 1u);
  EXPECT_EQ(at_kill[0].status, DownloadStatus::Downloading);

  box.reload();
  const std::string id = at_kill[0].id;
  EXPECT_EQ(box.status(id), DownloadStatus::Paused);

  server.serve("/big.bin", Reply{.pattern_size = kSize});
  auto loop =
      dz::DownloadManager::start_scheduler_and_queue_loop(box.manager, std::move(box.trigger));
  box.manager->resume_all();
  ASSERT_TRUE(eventually([&] {
    const auto status = box.status(id);
    return status == DownloadStatus::Completed || status == DownloadStatus::Failed;
  }));
  const auto done = *box.manager->get_download(id);
  EXPECT_EQ(done.status, DownloadStatus::Completed) << done.error_message.value_or("");
  EXPECT_EQ(dz::test::read_file(target), pattern_bytes(0, kSize));
  EXPECT_EQ(box.saved()[0].status, DownloadStatus::Completed);
}

TEST(QueueWithTransfers, PausingAndResumingMidTransferEndsWithTheSameBytes) {
  ManagerSandbox box;
  FixtureServer server;
  server.serve("/f.bin", stalling());
  auto timings = box.manager->transfer_timings();
  timings.progress_window = 5ms;
  box.manager->set_transfer_timings(timings);
  auto loop =
      dz::DownloadManager::start_scheduler_and_queue_loop(box.manager, std::move(box.trigger));

  dz::AddDownloadRequest request;
  request.url = server.url("/f.bin");
  request.save_dir = (box.box / "Downloads").string();
  request.chunks_count = 4;
  request.start_now = true;
  const auto added = box.manager->add_download(request);
  const fs::path target = added.save_path;
  ASSERT_EQ(added.chunks.size(), 4u);
  ASSERT_TRUE(eventually([&] { return chunk_heads_written(target, 100'000); }));

  // Quick pauses and resumes while the replies stall: a new run starts only once the previous
  // one has ended, so no two runs write the file at once.
  for (int round = 0; round < 5; ++round) {
    EXPECT_TRUE(box.manager->pause_download(added.id)) << round;
    box.manager->resume_all();
  }
  EXPECT_TRUE(eventually([&] {
    const auto item = box.manager->get_download(added.id);
    return item->status == DownloadStatus::Downloading;
  }));
  server.serve("/f.bin", Reply{.pattern_size = kSize});
  EXPECT_TRUE(box.manager->pause_download(added.id));
  box.manager->resume_all();

  ASSERT_TRUE(eventually([&] {
    const auto status = box.status(added.id);
    return status == DownloadStatus::Completed || status == DownloadStatus::Failed;
  }));
  const auto done = *box.manager->get_download(added.id);
  EXPECT_EQ(done.status, DownloadStatus::Completed) << done.error_message.value_or("");
  EXPECT_EQ(dz::test::read_file(target), pattern_bytes(0, kSize));
  // Later runs went on from the positions reached, not from the chunk starts.
  std::set<std::string> starts;
  for (const auto& logged : server.requests("/f.bin")) {
    const auto range = logged.range.value_or("bytes=-");
    starts.insert(range.substr(6, range.find('-') - 6));
  }
  EXPECT_TRUE(starts.contains("100000")) << "chunk 1 resumed where the first run stopped";
  EXPECT_TRUE(starts.contains("600000")) << "chunk 2 resumed where the first run stopped";
}

}  // namespace
