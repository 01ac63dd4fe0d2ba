// Which file a download writes: only one it created itself, never through a symbolic link, and
// never the file of another download. Real transfers from the loopback server, driven by the
// queue.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "download_manager/download_manager.h"
#include "support/files.h"
#include "support/fixture_server.h"
#include "support/manager_sandbox.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using dz::AddDownloadRequest;
using dz::DownloadItem;
using dz::DownloadStatus;
using dz::test::FixtureServer;
using dz::test::pattern_bytes;
using dz::test::read_file;
using dz::test::Reply;
using dz::test::write_file;

constexpr std::uint64_t kSize = 300'000;

class TargetClaim : public ::testing::Test {
 protected:
  TargetClaim() {
    fs::create_directories(folder());
    auto timings = box_.manager->transfer_timings();
    timings.progress_window = 5ms;
    box_.manager->set_transfer_timings(timings);
    loop_ =
        dz::DownloadManager::start_scheduler_and_queue_loop(box_.manager, std::move(box_.trigger));
  }

  fs::path folder() const { return box_.box / "shared"; }

  DownloadItem add(const std::string& path, bool start_now, std::uint64_t chunks = 3) {
    AddDownloadRequest request;
    request.url = server_.url(path);
    request.save_dir = folder().string();
    request.chunks_count = chunks;
    request.start_now = start_now;
    return box_.manager->add_download(request);
  }

  static bool eventually(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(2ms);
    }
    return true;
  }

  // Waits until the download is Completed or Failed and answers its record.
  DownloadItem finished(const std::string& id) {
    EXPECT_TRUE(eventually([&] {
      const auto status = box_.status(id);
      return status == DownloadStatus::Completed || status == DownloadStatus::Failed;
    }));
    return *box_.manager->get_download(id);
  }

  dz::test::ManagerSandbox box_;
  FixtureServer server_;
  std::jthread loop_;
};

// Another program (or person) puts a file at the path of a download that has not started yet.
TEST_F(TargetClaim, EntryPlacedAtTheTargetBeforeTheFirstStartIsLeftAloneAndAFreshNameUsed) {
  server_.serve("/report.pdf", Reply{.pattern_size = kSize});
  const fs::path victim = box_.box / "home" / ".bashrc";
  fs::create_directories(victim.parent_path());
  enum class Planted { File, SymlinkToAFile, DanglingSymlink };
  for (const Planted planted : {Planted::File, Planted::SymlinkToAFile, Planted::DanglingSymlink}) {
    SCOPED_TRACE(static_cast<int>(planted));
    fs::remove_all(folder());
    fs::create_directories(folder());
    fs::remove(victim);
    const DownloadItem added = add("/report.pdf", false);
    ASSERT_EQ(added.save_path, (folder() / "report.pdf").string());
    switch (planted) {
      case Planted::File:
        write_file(added.save_path, "someone else's");
        break;
      case Planted::SymlinkToAFile:
        write_file(victim, "export PATH");
        fs::create_symlink(victim, added.save_path);
        break;
      case Planted::DanglingSymlink:
        fs::create_symlink(victim, added.save_path);
        break;
    }

    ASSERT_TRUE(box_.manager->resume_download(added.id));
    const DownloadItem done = finished(added.id);
    EXPECT_EQ(done.status, DownloadStatus::Completed) << done.error_message.value_or("");
    EXPECT_EQ(done.filename, "report (1).pdf");
    EXPECT_EQ(done.save_path, (folder() / "report (1).pdf").string());
    EXPECT_TRUE(read_file(done.save_path) == pattern_bytes(0, kSize));
    box_.manager->flush_state();
    EXPECT_EQ(box_.saved().at(0).save_path, done.save_path);

    switch (planted) {
      case Planted::File:
        EXPECT_EQ(read_file(added.save_path), "someone else's");
        break;
      case Planted::SymlinkToAFile:
        EXPECT_TRUE(fs::is_symlink(added.save_path));
        EXPECT_EQ(read_file(victim), "export PATH");
        break;
      case Planted::DanglingSymlink:
        EXPECT_TRUE(fs::is_symlink(added.save_path));
        EXPECT_FALSE(fs::exists(victim));
        break;
    }
    box_.manager->clear_completed();
  }
}

// The file of a paused download is swapped for a symbolic link: resuming must not follow it.
TEST_F(TargetClaim, SymlinkSwappedInForAPausedDownloadsFileIsNotFollowed) {
  const fs::path victim = box_.box / "home" / ".bashrc";
  fs::create_directories(victim.parent_path());
  for (const bool victim_exists : {true, false}) {
    SCOPED_TRACE(victim_exists ? "link to a file" : "dangling link");
    fs::remove(victim);
    if (victim_exists) write_file(victim, "export PATH");
    server_.serve("/f.bin", Reply{.pattern_size = kSize, .stall_after = 100'000});
    const DownloadItem added = add("/f.bin", true, 1);
    ASSERT_TRUE(eventually([&] {
      std::error_code ec;
      return fs::file_size(added.save_path, ec) == 100'000 &&
             read_file(added.save_path) == pattern_bytes(0, 100'000);
    }));
    ASSERT_TRUE(box_.manager->pause_download(added.id));
    fs::remove(added.save_path);
    fs::create_symlink(victim, added.save_path);

    server_.serve("/f.bin", Reply{.pattern_size = kSize});
    ASSERT_TRUE(box_.manager->resume_download(added.id));
    // What the download had fetched is gone with its file: it starts again, under a new name.
    const DownloadItem done = finished(added.id);
    EXPECT_EQ(done.status, DownloadStatus::Completed) << done.error_message.value_or("");
    EXPECT_EQ(done.save_path, (folder() / "f (1).bin").string());
    EXPECT_TRUE(read_file(done.save_path) == pattern_bytes(0, kSize));
    EXPECT_TRUE(fs::is_symlink(added.save_path));
    if (victim_exists) {
      EXPECT_EQ(read_file(victim), "export PATH");
    } else {
      EXPECT_FALSE(fs::exists(victim));
    }
    box_.manager->cancel_download(added.id, true);
    EXPECT_FALSE(fs::exists(done.save_path));
    fs::remove(added.save_path);
  }
}

// A finished download's file is gone, so a newer download gets its name and its own file. Running
// the finished one again must leave that file alone.
TEST_F(TargetClaim, ReRunOfACompletedDownloadNeverWritesTheFileOfTheOneThatTookItsName) {
  server_.serve("/first/f.bin", Reply{.pattern_size = kSize});
  server_.serve("/second/f.bin", Reply{.body = "the second download's file"});
  const DownloadItem first = add("/first/f.bin", true);
  ASSERT_EQ(finished(first.id).status, DownloadStatus::Completed);
  fs::remove(first.save_path);

  const DownloadItem second = add("/second/f.bin", true);
  ASSERT_EQ(second.save_path, first.save_path);
  ASSERT_EQ(finished(second.id).status, DownloadStatus::Completed);

  // Scheduled again and released: the first download runs once more.
  ASSERT_TRUE(box_.manager->schedule_download(first.id, 2, 1).value());
  ASSERT_TRUE(box_.manager->release_scheduled(3));
  const DownloadItem again = finished(first.id);
  EXPECT_EQ(read_file(second.save_path), "the second download's file");
  EXPECT_EQ(again.status, DownloadStatus::Completed) << again.error_message.value_or("");
  EXPECT_NE(again.save_path, second.save_path);
  EXPECT_TRUE(read_file(again.save_path) == pattern_bytes(0, kSize));
}

// A paused download's file is deleted and another program saves its own file under that name. It
// is not the download's file, whatever its size (and ext4 may even give it the same inode
// number): resuming leaves it alone and takes a fresh name; cancelling with deleteFile leaves it
// too, before and after the resume.
TEST_F(TargetClaim, FileAnotherProgramSavedUnderAPausedDownloadsNameIsNeverWrittenOrDeleted) {
  struct Case {
    const char* name;
    std::uint64_t foreign_size;
    bool resume;
  };
  const Case cases[] = {
      {"a 100-byte file, resumed", 100, true},
      {"a 3 MB file, resumed", 3'000'000, true},
      {"an empty file, resumed", 0, true},
      {"a 100-byte file, cancelled while paused", 100, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(folder());
    fs::create_directories(folder());
    server_.serve("/f.bin", Reply{.pattern_size = kSize, .stall_after = 50'000});
    const DownloadItem added = add("/f.bin", true);
    // Each of the three chunks has its first 50,000 bytes on disk.
    ASSERT_TRUE(eventually([&] {
      const std::string bytes = fs::exists(added.save_path) ? read_file(added.save_path) : "";
      if (bytes.size() != kSize) return false;
      for (std::uint64_t start = 0; start < kSize; start += kSize / 3) {
        if (bytes.compare(start, 50'000, pattern_bytes(start, 50'000)) != 0) return false;
      }
      return true;
    }));
    ASSERT_TRUE(box_.manager->pause_download(added.id));
    fs::remove(added.save_path);
    const std::string foreign(c.foreign_size, 'x');
    write_file(added.save_path, foreign);

    if (c.resume) {
      server_.serve("/f.bin", Reply{.pattern_size = kSize});
      ASSERT_TRUE(box_.manager->resume_download(added.id));
      const DownloadItem done = finished(added.id);
      EXPECT_EQ(done.status, DownloadStatus::Completed) << done.error_message.value_or("");
      EXPECT_EQ(done.save_path, (folder() / "f (1).bin").string());
      EXPECT_TRUE(read_file(done.save_path) == pattern_bytes(0, kSize));
      EXPECT_TRUE(read_file(added.save_path) == foreign);
    }
    ASSERT_TRUE(box_.manager->cancel_download(added.id, true));
    EXPECT_TRUE(read_file(added.save_path) == foreign);
    EXPECT_FALSE(fs::exists(folder() / "f (1).bin"));
  }
}

}  // namespace
