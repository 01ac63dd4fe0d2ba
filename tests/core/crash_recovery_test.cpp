// Real transfers from the loopback server driven by the queue: pausing and resuming mid-transfer,
// and a manager process killed mid-transfer whose download a new manager repairs and completes.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "download_manager/download_manager.h"
#include "store/state_file_text.h"
#include "support/files.h"
#include "support/fixture_server.h"
#include "support/log_capture.h"
#include "support/manager_sandbox.h"
#include "transfer/file_calls.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using dz::DownloadStatus;
using dz::test::FixtureServer;
using dz::test::ManagerSandbox;
using dz::test::pattern_bytes;
using dz::test::Reply;
using dz::test::version_bytes;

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

std::optional<dz::DownloadItem> saved_item(const ManagerSandbox& box) {
  if (!box.state_saved()) return std::nullopt;
  auto list = dz::read_state_file(dz::test::read_file(box.state_path()));
  if (!list || list->size() != 1) return std::nullopt;
  return list->front();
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
  // The start and the claim of the file are saved without anyone waiting for them: the kill comes
  // once they are on disk.
  const bool mid_transfer = eventually([&] {
    const auto saved = saved_item(box);
    return saved && saved->status == DownloadStatus::Downloading && saved->file_created &&
           chunk_heads_written(target, 100'000);
  });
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
  box.manager->flush_state();  // Completed is saved with the next write, which nobody waits for
  EXPECT_EQ(box.saved()[0].status, DownloadStatus::Completed);
}

// A download manager in a child process (tests/helpers/download_child.cpp) that adds one download
// of `url` into `save_dir` and takes "pause" and "resume" lines; killed with SIGKILL at the end.
class DownloadChild {
 public:
  DownloadChild(const fs::path& data_dir, const std::string& url, const fs::path& save_dir) {
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    const std::string data = data_dir.string();
    const std::string save = save_dir.string();
    char* argv[] = {const_cast<char*>(DZ_DOWNLOAD_CHILD), const_cast<char*>(data.c_str()),
                    const_cast<char*>(url.c_str()), const_cast<char*>(save.c_str()), nullptr};
    const int spawned = posix_spawn(&pid_, DZ_DOWNLOAD_CHILD, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[0]);
    input_ = fds[1];
    if (spawned != 0) throw std::runtime_error("posix_spawn");
  }
  ~DownloadChild() { kill(); }

  void send(const std::string& line) {
    const std::string text = line + "\n";
    ASSERT_EQ(::write(input_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  // SIGKILL, then reaps the child; true when it was still running.
  bool kill() {
    if (pid_ <= 0) return false;
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = 0;
    ::close(input_);
    return WIFSIGNALED(status);
  }

 private:
  pid_t pid_ = 0;
  int input_ = -1;
};

// A process killed around the moment its run creates the download's file: just before (the name
// is reserved in the state file, nothing is on disk), just after (an empty file is on disk, its
// identity not yet saved) or after its first bytes (the identity may still be unsaved; the file's
// owner mark names the download). The next start recognises that file as the download's own: the
// download completes under its own name, with no stray file and no "(1)" beside it.
TEST(CrashRecovery, KillAroundTheCreationOfTheFileKeepsTheNameAndLeavesNoStrayFile) {
  for (const char* moment : {"before-create", "after-create", "after-first-write"}) {
    SCOPED_TRACE(moment);
    ManagerSandbox box;
    FixtureServer server;
    server.serve("/big.bin", Reply{.pattern_size = kSize});
    const fs::path save_dir = box.box / "Downloads";

    const std::string data_dir = box.box.path().string();
    const std::string url = server.url("/big.bin");
    const std::string save = save_dir.string();
    char* child_argv[] = {const_cast<char*>(DZ_DOWNLOAD_CHILD),
                          const_cast<char*>(data_dir.c_str()),
                          const_cast<char*>(url.c_str()),
                          const_cast<char*>(save.c_str()),
                          const_cast<char*>(moment),
                          nullptr};
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, DZ_DOWNLOAD_CHILD, nullptr, nullptr, child_argv, environ), 0);
    int wait_status = 0;
    ASSERT_EQ(::waitpid(child, &wait_status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(wait_status) && WTERMSIG(wait_status) == SIGKILL);
    EXPECT_EQ(fs::exists(save_dir / "big.bin"), std::string(moment) != "before-create");

    box.reload();
    const std::string id = box.saved().at(0).id;
    auto loop =
        dz::DownloadManager::start_scheduler_and_queue_loop(box.manager, std::move(box.trigger));
    box.manager->resume_all();
    ASSERT_TRUE(eventually([&] {
      const auto status = box.status(id);
      return status == DownloadStatus::Completed || status == DownloadStatus::Failed;
    }));
    const auto done = *box.manager->get_download(id);
    EXPECT_EQ(done.status, DownloadStatus::Completed) << done.error_message.value_or("");
    EXPECT_EQ(done.save_path, (save_dir / "big.bin").string());
    EXPECT_EQ(dz::test::entry_names(save_dir), std::set<std::string>{"big.bin"});
    EXPECT_TRUE(dz::test::read_file(done.save_path) == pattern_bytes(0, kSize));
  }
}

// What the state file said of each target file at the moment a run made it: the path, and whether
// a download there held it as its reserved file (created, identity pending).
struct MadeFile {
  std::string path;
  bool reserved_on_disk = false;
};
std::mutex made_mutex;
std::vector<MadeFile> made_files;
fs::path watched_state;

int create_noting_the_state_file(const char* path, int flags, mode_t mode) {
  MadeFile made{path};
  if (fs::exists(watched_state)) {
    if (auto list = dz::read_state_file(dz::test::read_file(watched_state))) {
      for (const auto& item : *list) {
        if (item.save_path == path && item.file_created && item.file_identity &&
            item.file_identity->pending()) {
          made.reserved_on_disk = true;
        }
      }
    }
  }
  {
    std::lock_guard lock(made_mutex);
    made_files.push_back(std::move(made));
  }
  return ::open(path, flags, mode);
}

// A process killed right after a run made its file must find that file its own at the next start,
// so the state file names it as the download's before it exists. Adding reserves the name; in a
// batch, the first download starts while the second is still being probed (its probe is held until
// the first file exists), so its run must bring that reservation to disk itself.
TEST(CrashRecovery, EveryFileARunMakesIsReservedInTheStateFileBeforeItExists) {
  for (const bool batch : {false, true}) {
    SCOPED_TRACE(batch ? "batch" : "single add");
    ManagerSandbox box;
    FixtureServer server;
    server.serve("/first.bin", Reply{.pattern_size = 300'000});
    server.route("/second.bin",
                 dz::test::Route{
                     .get = {Reply{.pattern_size = 300'000}},
                     .head = {Reply{.pattern_size = 300'000, .head_until_released = true}},
                 });
    watched_state = box.state_path();
    {
      std::lock_guard lock(made_mutex);
      made_files.clear();
    }
    const dz::ScopedFileCalls noting(nullptr, nullptr, &create_noting_the_state_file);
    auto loop =
        dz::DownloadManager::start_scheduler_and_queue_loop(box.manager, std::move(box.trigger));

    auto request = [&](const char* path) {
      dz::AddDownloadRequest made;
      made.url = server.url(path);
      made.save_dir = (box.box / "Downloads").string();
      made.start_now = true;
      return made;
    };
    std::vector<std::string> ids;
    if (batch) {
      // Released in any case, so that a first file that never comes fails the test, not hangs it.
      std::jthread release([&] {
        EXPECT_TRUE(eventually([&] {
          std::lock_guard lock(made_mutex);
          return !made_files.empty();
        }));
        server.release_stall();
      });
      for (const auto& item :
           box.manager->add_batch_downloads({request("/first.bin"), request("/second.bin")})) {
        ids.push_back(item.id);
      }
    } else {
      ids.push_back(box.manager->add_download(request("/first.bin")).id);
    }
    ASSERT_TRUE(eventually([&] {
      for (const auto& id : ids) {
        if (box.status(id) != DownloadStatus::Completed) return false;
      }
      return true;
    }));
    std::lock_guard lock(made_mutex);
    ASSERT_EQ(made_files.size(), ids.size());
    for (const auto& made : made_files) {
      EXPECT_TRUE(made.reserved_on_disk) << made.path;
    }
  }
}

// A download whose file went away is started again from zero. A process killed once the new file
// exists, before any other status change, leaves no state that pairs that fresh (zero-filled)
// file with the old positions: after a restart the download still ends with the right bytes.
TEST(CrashRecovery, RestartFromZeroThatIsKilledStillEndsWithTheRightBytes) {
  enum class Loss { DeletedWhilePaused, RemovedMidTransferThenFailed };
  for (const Loss loss : {Loss::DeletedWhilePaused, Loss::RemovedMidTransferThenFailed}) {
    SCOPED_TRACE(loss == Loss::DeletedWhilePaused ? "deleted while paused"
                                                  : "removed mid-transfer, then failed");
    ManagerSandbox box;
    FixtureServer server;
    // Each chunk gets 450,000 of its 500,000 bytes, then the reply stalls (until the file is
    // removed when the transfer is to go on into the removed file and fail).
    Reply near_end{.pattern_size = kSize, .stall_after = 450'000};
    near_end.stall_until_released = loss == Loss::RemovedMidTransferThenFailed;
    server.serve("/big.bin", near_end);
    const fs::path save_dir = box.box / "Downloads";
    const fs::path first_target = save_dir / "big.bin";

    DownloadChild child(box.box.path(), server.url("/big.bin"), save_dir);
    ASSERT_TRUE(eventually([&] { return chunk_heads_written(first_target, 450'000); }));
    if (loss == Loss::DeletedWhilePaused) {
      child.send("pause");
      ASSERT_TRUE(eventually([&] {
        auto item = saved_item(box);
        return item && item->status == DownloadStatus::Paused;
      }));
      fs::remove(first_target);
    } else {
      fs::remove(first_target);
      for (int chunk = 0; chunk < 4; ++chunk) server.release_stall();
      ASSERT_TRUE(eventually([&] {
        auto item = saved_item(box);
        return item && item->status == DownloadStatus::Failed;
      }));
    }

    // The restarted run's replies send nothing; the process dies once they were all asked for.
    server.serve("/big.bin", Reply{.pattern_size = kSize, .stall_after = 0});
    const std::size_t asked_before = server.requests("/big.bin").size();
    child.send("resume");
    ASSERT_TRUE(eventually([&] { return server.requests("/big.bin").size() >= asked_before + 4; }));
    ASSERT_TRUE(child.kill());

    box.reload();
    const std::string id = box.saved().at(0).id;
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
    EXPECT_TRUE(dz::test::read_file(done.save_path) == pattern_bytes(0, kSize))
        << "the file does not hold the served bytes";
  }
}

// A 4-chunk download of /f.bin, started through the queue loop, whose replies stall after each
// chunk's first 100,000 bytes; progress is reported every `progress_window`.
struct StalledDownload {
  dz::DownloadItem added;
  std::jthread loop;
};

StalledDownload start_stalled_download(ManagerSandbox& box, FixtureServer& server,
                                       std::chrono::milliseconds progress_window) {
  server.serve("/f.bin", stalling());
  auto timings = box.manager->transfer_timings();
  timings.progress_window = progress_window;
  box.manager->set_transfer_timings(timings);
  auto loop =
      dz::DownloadManager::start_scheduler_and_queue_loop(box.manager, std::move(box.trigger));

  dz::AddDownloadRequest request;
  request.url = server.url("/f.bin");
  request.save_dir = (box.box / "Downloads").string();
  request.chunks_count = 4;
  request.start_now = true;
  return {box.manager->add_download(request), std::move(loop)};
}

TEST(QueueWithTransfers, PausingAndResumingMidTransferEndsWithTheSameBytes) {
  ManagerSandbox box;
  FixtureServer server;
  const auto [added, loop] = start_stalled_download(box, server, 5ms);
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

// What a pause saves is what the stopped run wrote and flushed: no position beyond it, and none
// left behind (no progress report had come yet when the pause came).
TEST(QueueWithTransfers, PauseSavesThePositionsTheStoppedRunReached) {
  ManagerSandbox box;
  FixtureServer server;
  const auto [added, loop] = start_stalled_download(box, server, 1h);
  ASSERT_TRUE(eventually([&] { return chunk_heads_written(added.save_path, 100'000); }));

  ASSERT_TRUE(box.manager->pause_download(added.id));
  const auto saved = box.saved().at(0);
  EXPECT_EQ(saved.status, DownloadStatus::Paused);
  EXPECT_EQ(saved.downloaded_bytes, 400'000u);
  for (const auto& chunk : saved.chunks) {
    EXPECT_EQ(chunk.current_byte, chunk.start_byte + 100'000) << chunk.index;
  }
}

// The server's file changes (same size, new ETag and content) between a pause and the resume,
// also across a restart of the program: the resumed download asks for its ranges on the condition
// of the old ETag (If-Range), learns of the change, starts over from byte 0 and ends with the new
// version only, never with a mix of the two.
TEST(QueueWithTransfers, AFileThatChangedOnTheServerWhilePausedStartsOverAndNeverMixes) {
  for (const std::uint64_t chunks : {4, 1}) {
    for (const bool restart : {false, true}) {
      SCOPED_TRACE((chunks == 1 ? "single stream" : "chunks") +
                   std::string(restart ? ", program restarted while paused" : ""));
      ManagerSandbox box;
      FixtureServer server;
      dz::test::LogCapture logs;
      // Every answer of the old version sends 100,000 bytes and then stalls.
      server.serve(
          "/f.bin",
          Reply{.pattern_size = kSize, .headers = {{"ETag", R"("v1")"}}, .stall_after = 100'000});
      std::optional<std::jthread> loop =
          dz::DownloadManager::start_scheduler_and_queue_loop(box.manager, std::move(box.trigger));
      dz::AddDownloadRequest request;
      request.url = server.url("/f.bin");
      request.save_dir = (box.box / "Downloads").string();
      request.chunks_count = chunks;
      request.start_now = true;
      const dz::DownloadItem added = box.manager->add_download(request);
      const fs::path target = added.save_path;
      ASSERT_EQ(added.chunks.size(), chunks);
      ASSERT_TRUE(eventually([&] {
        return chunks == 1 ? file_bytes(target, 0, 100'000) == pattern_bytes(0, 100'000)
                           : chunk_heads_written(target, 100'000);
      }));

      ASSERT_TRUE(box.manager->pause_download(added.id));
      const auto paused = box.saved().at(0);
      EXPECT_EQ(paused.downloaded_bytes, chunks * 100'000);
      EXPECT_EQ(paused.resume_validator, R"("v1")");
      if (restart) {
        loop.reset();
        box.reload();
        loop.emplace(dz::DownloadManager::start_scheduler_and_queue_loop(box.manager,
                                                                         std::move(box.trigger)));
      }

      server.serve("/f.bin",
                   Reply{.pattern_size = kSize, .version = 1, .headers = {{"ETag", R"("v2")"}}});
      const std::size_t asked_before = server.requests("/f.bin").size();
      box.manager->resume_all();
      ASSERT_TRUE(eventually([&] {
        const auto status = box.status(added.id);
        return status == DownloadStatus::Completed || status == DownloadStatus::Failed;
      }));
      const auto done = *box.manager->get_download(added.id);
      EXPECT_EQ(done.status, DownloadStatus::Completed) << done.error_message.value_or("");
      EXPECT_TRUE(dz::test::read_file(target) == version_bytes(0, kSize, 1))
          << "the file is not the new version alone";
      EXPECT_EQ(done.resume_validator, R"("v2")");

      // What the server saw after the change: ranges on the condition of the old version, which
      // it answered with the whole new file; then (chunks) every range anew.
      const auto asked = server.requests("/f.bin");
      ASSERT_GT(asked.size(), asked_before);
      // A chunk stopped by a sibling's finding may never have reached the server.
      std::size_t on_old = 0;
      for (std::size_t i = asked_before; i < asked.size(); ++i) {
        const auto& r = asked[i];
        ASSERT_TRUE(r.range) << i;
        const std::string if_range = r.header("If-Range").value_or("none");
        if (if_range == R"("v1")") {
          ++on_old;
        } else {
          // The run from zero has nothing on disk to protect: its first ranges need no condition.
          EXPECT_TRUE(if_range == R"("v2")" || if_range == "none") << *r.range << ": " << if_range;
        }
      }
      EXPECT_EQ(asked[asked_before].header("If-Range").value_or("none"), R"("v1")");
      EXPECT_GE(on_old, 1u);
      EXPECT_LE(on_old, chunks);
      std::size_t warnings = 0;
      for (const auto& record : logs.records()) {
        if (record.message.find("changed on the server") != std::string::npos &&
            record.message.find(added.id) != std::string::npos) {
          ++warnings;
          EXPECT_EQ(record.level, dz::LogLevel::Warn);
        }
      }
      EXPECT_EQ(warnings, 1u);
    }
  }
}

// Several machines behind one address, each naming its own ETag for the same unchanged file: every
// run of the chunks finds "another version" and the download starts over. After three start-overs
// in a row it ends Failed with a plain reason instead of starting over for ever, and never
// Completed with bytes of several answers. Resuming it (one or all) gives it three start-overs
// anew.
TEST(QueueWithTransfers,
     AServerThatNamesAnotherETagInEveryAnswerFailsTheDownloadAfterThreeStartOvers) {
  ManagerSandbox box;
  FixtureServer server;
  dz::test::LogCapture logs;
  server.serve("/f.bin", Reply{.pattern_size = kSize, .etag_per_answer = true});
  std::optional<std::jthread> loop =
      dz::DownloadManager::start_scheduler_and_queue_loop(box.manager, std::move(box.trigger));
  dz::AddDownloadRequest request;
  request.url = server.url("/f.bin");
  request.save_dir = (box.box / "Downloads").string();
  request.chunks_count = 4;
  request.start_now = true;
  const dz::DownloadItem added = box.manager->add_download(request);
  ASSERT_EQ(added.chunks.size(), 4u);

  const auto runs_that_saw_a_change = [&] {
    std::size_t runs = 0;
    for (const auto& record : logs.records()) {
      if (record.message.find("changed on the server") != std::string::npos &&
          record.message.find(added.id) != std::string::npos) {
        ++runs;
      }
    }
    return runs;
  };
  const std::function<void(dz::DownloadManager&)> resumes[] = {
      [&](dz::DownloadManager& m) { EXPECT_TRUE(m.resume_download(added.id)); },
      [](dz::DownloadManager& m) { m.resume_all(); },
  };
  for (std::size_t round = 0; round <= std::size(resumes); ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    if (round > 0) resumes[round - 1](*box.manager);
    // Waits for the end it asserts on; a download that starts over for ever fails the test here.
    const bool ended = eventually(
        [&] {
          const auto status = box.status(added.id);
          return status == DownloadStatus::Completed || status == DownloadStatus::Failed;
        },
        60s);
    if (!ended) box.manager->pause_all();
    ASSERT_TRUE(ended) << "still starting over after " << runs_that_saw_a_change() << " runs";
    const auto done = *box.manager->get_download(added.id);
    EXPECT_EQ(done.status, DownloadStatus::Failed);
    EXPECT_EQ(done.error_message,
              "The file kept changing on the server, even after starting over 3 times");
    EXPECT_EQ(done.downloaded_bytes, 0u);
    // The first run and three start-overs, each of which saw a change.
    EXPECT_EQ(runs_that_saw_a_change(), 4 * (round + 1));
  }
}

}  // namespace
