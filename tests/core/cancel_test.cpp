#include <sys/xattr.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/log.h"
#include "support/fake_worker.h"
#include "support/files.h"
#include "support/manager_access.h"
#include "support/sandbox_views.h"
#include "transfer/own_file.h"

namespace {

namespace fs = std::filesystem;
using dz::DownloadStatus;
using dz::test::FakeWorker;
using dz::test::ids;
using dz::test::ManagerSandbox;
using Ids = std::vector<std::string>;
using namespace std::chrono_literals;

// The core's log messages while it lives.
class LogCapture {
 public:
  LogCapture() {
    previous_ = dz::set_log_sink([this](const dz::LogRecord& record) {
      std::lock_guard lock(mutex_);
      messages_.push_back(std::string(record.target) + " " + std::string(record.message));
    });
  }
  ~LogCapture() { dz::set_log_sink(std::move(previous_)); }
  std::vector<std::string> messages() {
    std::lock_guard lock(mutex_);
    return messages_;
  }

 private:
  dz::LogSink previous_;
  std::mutex mutex_;
  std::vector<std::string> messages_;
};

bool has_entries(dz::DownloadManager& manager, const std::string& id) {
  const bool cancel =
      dz::test::with_cancel_map(manager, [&](dz::CancelMap& map) { return map.contains(id); });
  const bool task =
      dz::test::with_task_map(manager, [&](dz::TaskMap& map) { return map.contains(id); });
  return cancel || task;
}

TEST(CancelDownload, StopsTheRunningWorkerThenRemovesTheDownload) {
  ManagerSandbox sandbox;
  FakeWorker fake(sandbox.manager);
  sandbox.set_list(
      {sandbox.item("a", DownloadStatus::Queued), sandbox.item("b", DownloadStatus::Paused)});
  sandbox.manager->do_process_queue();
  ASSERT_TRUE(fake.wait_for_runs(1));

  EXPECT_TRUE(sandbox.manager->cancel_download("a", false));
  EXPECT_TRUE(fake.wait_until_all_ended(5s));
  EXPECT_EQ(ids(*sandbox.manager), Ids{"b"});
  EXPECT_EQ(sandbox.saved(), sandbox.manager->downloads());
  EXPECT_FALSE(has_entries(*sandbox.manager, "a"));
}

TEST(CancelDownload, UnknownIdAnswersTrueAndStillWritesTheStateFile) {
  ManagerSandbox sandbox;
  sandbox.set_list({sandbox.item("a", DownloadStatus::Paused)});
  EXPECT_TRUE(sandbox.manager->cancel_download("A", true));
  EXPECT_EQ(ids(*sandbox.manager), Ids{"a"});
  EXPECT_EQ(sandbox.saved().size(), 1u);
}

TEST(CancelDownload, DeletesOnlyWhatItShould) {
  enum class Target { File, Nothing, Folder, Link };
  struct Case {
    const char* name;
    bool delete_file;
    Target target;
    bool created;             // the download created the file at its path
    bool another_targets_it;  // a second download with the same path in other letter case
    bool exists_after;
    const char* logged;  // the reason in the log line, if one is written
  };
  const Case cases[] = {
      {"kept without deleteFile", false, Target::File, true, false, true, nullptr},
      {"file deleted", true, Target::File, true, false, false, nullptr},
      {"a file it did not create is kept", true, Target::File, false, false, true, nullptr},
      {"nothing there", true, Target::Nothing, true, false, false, nullptr},
      {"a folder is never removed", true, Target::Folder, true, false, true, "Is a directory"},
      {"a link is never removed", true, Target::Link, true, false, true, "Not a regular file"},
      {"kept while another download targets it", true, Target::File, true, true, true, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ManagerSandbox sandbox;
    LogCapture log;
    auto item = sandbox.item("a", DownloadStatus::Paused);
    item.file_created = c.created;
    if (c.target == Target::File) dz::test::write_file(item.save_path, "partial");
    if (c.target == Target::Folder) fs::create_directories(fs::path(item.save_path) / "inside");
    if (c.target == Target::Link) {
      dz::test::write_file(sandbox.box / "elsewhere", "kept");
      fs::create_symlink(sandbox.box / "elsewhere", item.save_path);
    }
    std::vector<dz::DownloadItem> list = {item};
    if (c.another_targets_it) {
      auto other = sandbox.item("b", DownloadStatus::Completed);
      other.save_path = item.save_path;
      list.push_back(other);
    }
    sandbox.set_list(list);

    EXPECT_TRUE(sandbox.manager->cancel_download("a", c.delete_file));
    EXPECT_EQ(fs::exists(fs::symlink_status(item.save_path)), c.exists_after);
    EXPECT_EQ(ids(*sandbox.manager), c.another_targets_it ? Ids{"b"} : Ids{});
    EXPECT_TRUE(sandbox.state_saved());
    if (c.target == Target::Link) {
      EXPECT_EQ(dz::test::read_file(sandbox.box / "elsewhere"), "kept");
    }
    if (c.logged) {
      EXPECT_EQ(log.messages(), std::vector<std::string>{
                                    "voderivevidi_zur::download_manager Could not delete file " +
                                    item.save_path + ": " + c.logged});
    } else {
      EXPECT_TRUE(log.messages().empty());
    }
  }
}

// Someone else's file at the path of a download that never started is not the download's to
// delete, nor is it after a restart.
TEST(CancelDownload, DownloadThatNeverStartedDeletesNothing) {
  for (const bool restarted : {false, true}) {
    SCOPED_TRACE(restarted ? "after a restart" : "same run");
    ManagerSandbox sandbox;
    sandbox.set_list({sandbox.item("a", DownloadStatus::Paused)});
    sandbox.manager->save_state();
    const std::string path = sandbox.item("a", DownloadStatus::Paused).save_path;
    dz::test::write_file(path, "someone else's");
    if (restarted) sandbox.reload();

    EXPECT_TRUE(sandbox.manager->cancel_download("a", true));
    EXPECT_TRUE(sandbox.manager->downloads().empty());
    EXPECT_EQ(dz::test::read_file(path), "someone else's");
  }
}

// The state file keeps whether the download created its file, so a restart changes nothing.
TEST(CancelDownload, FileTheDownloadCreatedIsStillItsToDeleteAfterARestart) {
  ManagerSandbox sandbox;
  auto item = sandbox.item("a", DownloadStatus::Paused);
  item.file_created = true;
  sandbox.set_list({item});
  sandbox.manager->save_state();
  dz::test::write_file(item.save_path, "partial");
  sandbox.reload();

  EXPECT_TRUE(sandbox.manager->cancel_download("a", true));
  EXPECT_FALSE(fs::exists(item.save_path));
}

// A killed run may leave its file before its identity reached the state file: the record then
// holds a pending identity, and only an empty file or one carrying the download's owner mark is
// its own to delete.
TEST(CancelDownload, WithAPendingIdentityOnlyAnEmptyOrOwnerMarkedFileIsDeleted) {
  struct Case {
    const char* name;
    const char* content;
    const char* mark;  // the owner mark the file carries, nullptr for none
    bool deleted;
  };
  const Case cases[] = {
      {"marked with its id", "partial", "a", true},
      {"empty, unmarked", "", nullptr, true},
      {"unmarked", "someone else's", nullptr, false},
      {"marked by another download", "partial", "b", false},
      {"a mark that only begins with its id", "partial", "a-b", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ManagerSandbox sandbox;
    auto item = sandbox.item("a", DownloadStatus::Paused);
    item.file_created = true;
    item.file_identity = dz::FileIdentity{};
    sandbox.set_list({item});
    sandbox.manager->save_state();
    dz::test::write_file(item.save_path, c.content);
    if (c.mark &&
        ::setxattr(item.save_path.c_str(), dz::kOwnerMark, c.mark, std::strlen(c.mark), 0) != 0) {
      // A file system without user attributes never holds a marked file: the case cannot arise.
      ASSERT_EQ(errno, ENOTSUP) << std::strerror(errno);
      continue;
    }
    sandbox.reload();

    EXPECT_TRUE(sandbox.manager->cancel_download("a", true));
    EXPECT_EQ(fs::exists(item.save_path), !c.deleted);
  }
}

// Download a completed, its file was deleted, and download b got the same path and made its own
// file there. Cancelling b with its file deletes b's file, known by its identity, although the
// Completed a still names that path.
TEST(CancelDownload, TheCancelledDownloadsOwnFileGoesThoughAnotherDownloadNamesItsPath) {
  for (const bool all : {false, true}) {
    SCOPED_TRACE(all ? "cancel_all" : "cancel_download");
    ManagerSandbox sandbox;
    auto a = sandbox.item("a", DownloadStatus::Completed);
    a.file_created = true;
    dz::test::write_file(a.save_path, "a's bytes");
    a.file_identity = dz::find_regular_file(a.save_path)->identity;
    fs::remove(a.save_path);

    auto b = sandbox.item("b", DownloadStatus::Paused);
    b.save_path = a.save_path;
    b.file_created = true;
    dz::test::write_file(b.save_path, "b's partial bytes");
    b.file_identity = dz::find_regular_file(b.save_path)->identity;
    ASSERT_NE(a.file_identity, b.file_identity);
    sandbox.set_list({a, b});
    // The Completed a does not take b's bytes for its own either.
    const auto digest = sandbox.manager->calculate_checksum("a", "sha256");
    ASSERT_FALSE(digest);
    EXPECT_EQ(digest.error(), dz::kNotOwnFile);
    EXPECT_EQ(sandbox.manager->downloads().front().checksum_sha256, std::nullopt);

    if (all) {
      sandbox.manager->cancel_all(true);
    } else {
      EXPECT_TRUE(sandbox.manager->cancel_download("b", true));
    }
    EXPECT_FALSE(fs::exists(fs::symlink_status(b.save_path)));
    EXPECT_EQ(ids(*sandbox.manager), Ids{"a"});
  }
}

TEST(CancelDownload, AWorkerThatOutlivesTheWaitGoesOnDetached) {
  ManagerSandbox sandbox;
  FakeWorker fake(sandbox.manager);
  fake.hold_exit();  // sees its stop, then lingers
  sandbox.set_list({sandbox.item("a", DownloadStatus::Queued)});
  sandbox.manager->do_process_queue();
  ASSERT_TRUE(fake.wait_for_runs(1));

  EXPECT_TRUE(sandbox.manager->cancel_download("a", false, 20ms));
  EXPECT_TRUE(sandbox.manager->downloads().empty());
  EXPECT_FALSE(fake.wait_until_all_ended(0ms));

  fake.release_exit();
  EXPECT_TRUE(fake.wait_until_all_ended(5s));
  EXPECT_TRUE(sandbox.manager->downloads().empty());
  EXPECT_TRUE(sandbox.saved().empty());
}

// The user resumes the download while the cancel waits for the old worker, and the queue starts
// a new run. Once the download is gone from the list that run must stop too.
TEST(CancelDownload, ARunStartedDuringTheWaitIsStopped) {
  ManagerSandbox sandbox;
  FakeWorker fake(sandbox.manager);
  fake.hold_exit();
  sandbox.set_list({sandbox.item("a", DownloadStatus::Queued)});
  sandbox.manager->do_process_queue();
  ASSERT_TRUE(fake.wait_for_runs(1));

  std::jthread cancel([&] { sandbox.manager->cancel_download("a", false, 5s); });
  // The cancel has paused "a" and taken its worker out of the task map: it is waiting now.
  while (dz::test::with_task_map(*sandbox.manager,
                                 [](dz::TaskMap& map) { return map.contains("a"); })) {
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_TRUE(sandbox.manager->resume_download("a"));
  sandbox.manager->do_process_queue();
  ASSERT_TRUE(fake.wait_for_runs(2));

  fake.release_exit();  // the first run ends; the cancel goes on and removes "a"
  cancel.join();
  EXPECT_TRUE(sandbox.manager->downloads().empty());
  EXPECT_TRUE(fake.wait_until_all_ended(5s)) << "the second run was not stopped";
  EXPECT_FALSE(has_entries(*sandbox.manager, "a"));
}

TEST(CancelAll, KeepsCompletedAndFailedWithTheirFiles) {
  for (const bool delete_files : {false, true}) {
    SCOPED_TRACE(delete_files);
    ManagerSandbox sandbox;
    FakeWorker fake(sandbox.manager);
    std::vector<dz::DownloadItem> list;
    for (const auto& [id, status] :
         std::vector<std::pair<std::string, DownloadStatus>>{{"q", DownloadStatus::Queued},
                                                             {"c", DownloadStatus::Completed},
                                                             {"p", DownloadStatus::Paused},
                                                             {"f", DownloadStatus::Failed},
                                                             {"s", DownloadStatus::Scheduled},
                                                             {"r", DownloadStatus::Queued}}) {
      list.push_back(sandbox.item(id, status));
      list.back().file_created = true;
      dz::test::write_file(list.back().save_path, id);
    }
    sandbox.set_list(list);
    sandbox.manager->do_process_queue();  // q and r run
    ASSERT_TRUE(fake.wait_for_runs(2));

    sandbox.manager->cancel_all(delete_files);
    EXPECT_TRUE(fake.wait_until_all_ended(5s));
    EXPECT_EQ(ids(*sandbox.manager), (Ids{"c", "f"}));
    EXPECT_EQ(sandbox.saved(), sandbox.manager->downloads());
    for (const auto& item : list) {
      const bool kept = item.id == "c" || item.id == "f" || !delete_files;
      EXPECT_EQ(fs::exists(item.save_path), kept) << item.id;
      EXPECT_FALSE(has_entries(*sandbox.manager, item.id)) << item.id;
    }
  }
}

// A download added while cancel_all waits for the running ones is removed with them, but its
// file was never part of what the user chose to delete.
TEST(CancelAll, DeletesOnlyTheFilesOfItsSnapshot) {
  ManagerSandbox sandbox;
  FakeWorker fake(sandbox.manager);
  fake.hold_exit();
  auto running = sandbox.item("a", DownloadStatus::Queued);
  running.file_created = true;
  dz::test::write_file(running.save_path, "a");
  sandbox.set_list({running});
  sandbox.manager->do_process_queue();
  ASSERT_TRUE(fake.wait_for_runs(1));

  auto cancel = std::async(std::launch::async, [&] { sandbox.manager->cancel_all(true, 60s); });
  // The cancel has taken the worker out of the task map: it is waiting for it now.
  while (dz::test::with_task_map(*sandbox.manager,
                                 [](dz::TaskMap& map) { return map.contains("a"); })) {
    std::this_thread::sleep_for(1ms);
  }
  auto late = sandbox.item("late", DownloadStatus::Paused);
  late.file_created = true;
  dz::test::write_file(late.save_path, "late");
  dz::test::write_list(*sandbox.manager,
                       [&](std::vector<dz::DownloadItem>& list) { list.push_back(late); });
  fake.release_exit();
  cancel.get();

  EXPECT_TRUE(sandbox.manager->downloads().empty());
  EXPECT_FALSE(fs::exists(running.save_path));
  EXPECT_EQ(dz::test::read_file(late.save_path), "late");
}

TEST(CancelAll, WaitsForEachWorkerAtMostItsShareAndIgnoresDeleteErrors) {
  ManagerSandbox sandbox;
  FakeWorker fake(sandbox.manager);
  LogCapture log;
  fake.hold_exit();
  auto a = sandbox.item("a", DownloadStatus::Queued);
  a.file_created = true;
  fs::create_directories(a.save_path);  // cannot be unlinked
  sandbox.set_list({a, sandbox.item("b", DownloadStatus::Queued)});
  sandbox.manager->do_process_queue();
  ASSERT_TRUE(fake.wait_for_runs(2));

  // The held workers never end by themselves: the cancel returns only because it stops waiting
  // for each once its share of the limit has passed.
  auto cancel = std::async(std::launch::async, [&] { sandbox.manager->cancel_all(true, 30ms); });
  EXPECT_EQ(cancel.wait_for(60s), std::future_status::ready)
      << "the cancel waited for the held workers";
  EXPECT_TRUE(sandbox.manager->downloads().empty());
  EXPECT_TRUE(fs::is_directory(a.save_path));
  EXPECT_TRUE(log.messages().empty());
  fake.release_exit();
  cancel.get();
}

TEST(ScheduleDownload, TimeMustLieAfterNow) {
  ManagerSandbox sandbox;
  sandbox.set_list({sandbox.item("a", DownloadStatus::Queued)});
  for (const std::int64_t at : {1000, 999, -5}) {
    auto result = sandbox.manager->schedule_download("a", at, 1000);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Scheduled time must be in the future");
  }
  auto past = sandbox.manager->schedule_download("a", 1);  // against the real clock
  ASSERT_FALSE(past);
  EXPECT_EQ(sandbox.status("a"), DownloadStatus::Queued);
  EXPECT_FALSE(sandbox.state_saved());
}

TEST(ScheduleDownload, AnyStatusBecomesScheduled) {
  for (const auto status : {DownloadStatus::Completed, DownloadStatus::Paused,
                            DownloadStatus::Failed, DownloadStatus::Scheduled}) {
    SCOPED_TRACE(std::string(dz::to_string(status)));
    ManagerSandbox sandbox;
    sandbox.set_list({sandbox.item("a", status)});
    auto result = sandbox.manager->schedule_download("a", 5000, 4999);
    ASSERT_TRUE(result);
    EXPECT_TRUE(*result);
    const auto item = sandbox.manager->downloads().front();
    EXPECT_EQ(item.status, DownloadStatus::Scheduled);
    EXPECT_EQ(item.scheduled_at, 5000);
    EXPECT_EQ(sandbox.saved().front(), item);
    EXPECT_EQ(dz::test::take_triggers(sandbox), 0u);
  }
}

TEST(ScheduleDownload, UnknownIdAnswersFalseAndSavesNothing) {
  ManagerSandbox sandbox;
  sandbox.set_list({sandbox.item("a", DownloadStatus::Paused)});
  auto result = sandbox.manager->schedule_download("b", 5000, 0);
  ASSERT_TRUE(result);
  EXPECT_FALSE(*result);
  EXPECT_FALSE(sandbox.state_saved());
}

TEST(ScheduleDownload, ARunningDownloadIsStoppedFirst) {
  ManagerSandbox sandbox;
  FakeWorker fake(sandbox.manager);
  sandbox.set_list({sandbox.item("a", DownloadStatus::Queued)});
  sandbox.manager->do_process_queue();
  ASSERT_TRUE(fake.wait_for_runs(1));

  const auto later = dz::system_now_ms() + 3'600'000;
  auto result = sandbox.manager->schedule_download("a", later);
  ASSERT_TRUE(result);
  EXPECT_TRUE(*result);
  EXPECT_TRUE(fake.wait_until_all_ended(5s)) << "the worker saw its stop";
  EXPECT_EQ(sandbox.status("a"), DownloadStatus::Scheduled);
  EXPECT_EQ(sandbox.saved().front().scheduled_at, later);
}

}  // namespace
