/*
 * Exercises the manager's pause_download, pause_all, resume_all and get_download over a sandboxed
 * manager, with FakeWorker or a custom worker body in place of transfer runs. A test sets the
 * download list, usually starts workers with do_process_queue, then calls the operation under
 * test. It checks the cancel and task maps through the manager_access helpers, the state file
 * through box.saved() and state_saved(), and the queue passes asked for through box.trigger. The
 * order matters: a worker's task entry and its trigger appear only when its run ends, so several
 * tests wait for runs before asserting.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "download_manager/download_manager.h"
#include "support/fake_worker.h"
#include "support/manager_access.h"
#include "support/manager_sandbox.h"

namespace {

using dz::ChunkInfo;
using dz::ChunkStatus;
using dz::DownloadStatus;
using dz::test::FakeWorker;
using dz::test::ManagerSandbox;
using S = DownloadStatus;

// Builds chunk index spanning index*100 to index*100+99 with its position 40 bytes in; for index 2
// that is 200..299 at 240. Status and speed come from the caller.
ChunkInfo chunk(std::uint64_t index, ChunkStatus status, double speed) {
  return ChunkInfo{index, index * 100, index * 100 + 99, index * 100 + 40, speed, status};
}

// Whether the manager's cancel map, read through with_cancel_map, holds an entry for id.
bool has_cancel_entry(dz::DownloadManager& manager, const std::string& id) {
  return dz::test::with_cancel_map(manager,
                                   [&](const dz::CancelMap& map) { return map.contains(id); });
}

// Whether the manager's task map, read through with_task_map, holds an entry for id.
bool has_task_entry(dz::DownloadManager& manager, const std::string& id) {
  return dz::test::with_task_map(manager, [&](const dz::TaskMap& map) { return map.contains(id); });
}

TEST(PauseDownload, StopsTheRunningWorkerAndSavesThePausedDownload) {
  ManagerSandbox box;
  FakeWorker fake(box.manager);
  // Keeps each fake run from returning until release_exit, so a's task entry can still be seen
  // after its pause.
  fake.hold_exit();
  auto running = box.item("a", S::Queued);
  running.speed_bps = 5000.0;
  running.eta_seconds = 9;
  running.downloaded_bytes = 160;
  running.chunks = {chunk(0, ChunkStatus::Completed, 0.0), chunk(1, ChunkStatus::Downloading, 7.0),
                    chunk(2, ChunkStatus::Pending, 0.0), chunk(3, ChunkStatus::Failed, 3.0)};
  box.set_list({running, box.item("b", S::Queued)});
  // With the default limit both Queued downloads start, as b's cancel entry and Downloading status
  // show below.
  box.manager->do_process_queue();
  ASSERT_TRUE(fake.wait_for_runs(2));

  // Pausing a running download removes its own cancel entry at once and leaves b's in place.
  EXPECT_TRUE(box.manager->pause_download("a"));
  EXPECT_FALSE(has_cancel_entry(*box.manager, "a"));
  EXPECT_TRUE(has_task_entry(*box.manager, "a")) << "the worker removes its own task entry";
  EXPECT_TRUE(has_cancel_entry(*box.manager, "b"));

  const auto paused = *box.manager->get_download("a");
  EXPECT_EQ(paused.status, S::Paused);
  EXPECT_EQ(paused.speed_bps, 0.0);
  EXPECT_EQ(paused.eta_seconds, 0u);
  EXPECT_EQ(paused.downloaded_bytes, 160u);
  // Only the Downloading chunk changes, back to Pending with zero speed; the Failed chunk keeps
  // its status and its speed of 3.0.
  auto expected_chunks = running.chunks;
  expected_chunks[1].status = ChunkStatus::Pending;
  expected_chunks[1].speed_bps = 0.0;
  EXPECT_EQ(paused.chunks, expected_chunks) << "positions and other chunks stay";
  // The pause wrote the state file, and what it holds equals the list in memory.
  EXPECT_EQ(box.saved(), box.manager->downloads());
  EXPECT_EQ(box.status("b"), S::Downloading);

  // Letting the runs end and pausing b as well lets every run end, after which a's worker has
  // removed its task entry.
  fake.release_exit();
  box.manager->pause_download("b");
  ASSERT_TRUE(fake.wait_until_all_ended());
  EXPECT_FALSE(has_task_entry(*box.manager, "a"));
}

// A Queued download has no run to stop, so the pause only changes its status and saves.
TEST(PauseDownload, QueuedDownloadIsPausedWithoutAWorker) {
  ManagerSandbox box;
  box.set_list({box.item("a", S::Queued)});
  EXPECT_TRUE(box.manager->pause_download("a"));
  EXPECT_EQ(box.saved()[0].status, S::Paused);
}

TEST(PauseDownload, OtherStatusesAndUnknownIdsAnswerFalseAndSaveNothing) {
  struct Case {
    const char* name;
    DownloadStatus status;
    std::string asked;
  };
  // Pause answers true only for Queued and running downloads; every other status, and an id
  // differing only in letter case, leaves the list unchanged, speed included, and writes no state
  // file.
  const Case cases[] = {
      {"paused", S::Paused, "a"},       {"completed", S::Completed, "a"},
      {"failed", S::Failed, "a"},       {"scheduled", S::Scheduled, "a"},
      {"unknown id", S::Queued, "zzz"}, {"id in other letter case", S::Queued, "A"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh sandbox for each case, so a save from an earlier case cannot be seen.
    ManagerSandbox box;
    auto item = box.item("a", c.status);
    item.speed_bps = 12.0;
    box.set_list({item});
    EXPECT_FALSE(box.manager->pause_download(c.asked));
    EXPECT_FALSE(box.state_saved());
    EXPECT_EQ(box.manager->downloads(), std::vector{item});
  }
}

TEST(PauseDownload, UnknownIdStillSignalsAndRemovesItsCancelEntry) {
  ManagerSandbox box;
  std::stop_source stop;
  dz::test::with_cancel_map(*box.manager, [&](dz::CancelMap& map) {
    // A cancel entry with no download behind it.
    map.insert_or_assign("ghost", dz::CancelEntry{4, stop});
  });
  // The entry is still stopped and removed, although the answer is false and no state is saved.
  EXPECT_FALSE(box.manager->pause_download("ghost"));
  EXPECT_TRUE(stop.stop_requested());
  EXPECT_FALSE(has_cancel_entry(*box.manager, "ghost"));
  EXPECT_FALSE(box.state_saved());
}

TEST(PauseAll, PausesQueuedAndRunningDownloadsAndAlwaysSaves) {
  ManagerSandbox box;
  FakeWorker fake(box.manager);
  box.set_list({box.item("q", S::Queued), box.item("c", S::Completed), box.item("r", S::Queued),
                box.item("s", S::Scheduled), box.item("f", S::Failed)});
  // One download at a time, so q starts and r stays Queued.
  dz::test::write_settings(*box.manager,
                           [](dz::QueueSettings& s) { s.max_concurrent_downloads = 1; });
  box.manager->do_process_queue();  // q runs, r waits
  ASSERT_TRUE(fake.wait_for_runs(1));

  // pause_all makes both q and r Paused and leaves Completed, Scheduled and Failed downloads as
  // they were.
  box.manager->pause_all();
  ASSERT_TRUE(fake.wait_until_all_ended());
  const std::vector<DownloadStatus> expected = {S::Paused, S::Completed, S::Paused, S::Scheduled,
                                                S::Failed};
  std::vector<DownloadStatus> saved;
  for (const auto& item : box.saved()) saved.push_back(item.status);
  EXPECT_EQ(saved, expected);
  // The only pass asked for comes from q's run when it ends; pausing the Queued r asks for none.
  EXPECT_EQ(box.trigger.pending(), 1u) << "only the ended worker triggers";
}

// Each ended run asks for a queue pass, here at once on its own thread (as the queue loop would do
// a moment later). Pausing must leave no Queued download for such a pass to start: with more
// downloads waiting than may run, none of the waiting ones is started on the way.
TEST(PauseAll, StartsNoWaitingDownloadWhileStoppingTheRunningOnes) {
  // Eight Queued downloads against the two that may run at once here.
  ManagerSandbox box(2);
  std::atomic<int> started{0};
  // Each run counts itself and then waits on a predicate that is never true, so only its stop
  // source ends the wait. It then calls do_process_queue at once on its own thread.
  box.manager->set_worker_body(
      [&started](dz::DownloadManager& manager, const std::string&, std::stop_source cancel) {
        started.fetch_add(1);
        std::mutex mutex;
        std::condition_variable_any stopped;
        std::unique_lock lock(mutex);
        stopped.wait(lock, cancel.get_token(), [] { return false; });
        lock.unlock();
        manager.do_process_queue();
      });
  std::vector<dz::DownloadItem> items;
  for (int i = 0; i < 8; ++i) {
    auto item = box.item("d" + std::to_string(i), S::Queued);
    item.file_created = true;  // the pause waits for the run to end
    items.push_back(item);
  }
  box.set_list(items);
  // Polls done every millisecond for up to ten seconds; the assertions that follow tell a timeout
  // from success.
  const auto wait_until = [](auto done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  };
  box.manager->do_process_queue();
  wait_until([&] { return started.load() == 2; });
  ASSERT_EQ(started.load(), 2);

  // Each stopped run then runs a queue pass; the test expects pause_all to have made the six
  // waiting downloads Paused first, so started stays 2.
  box.manager->pause_all();
  // An empty task map means both runs have ended.
  wait_until([&] {
    return dz::test::with_task_map(*box.manager,
                                   [](const dz::TaskMap& map) { return map.empty(); });
  });
  EXPECT_EQ(started.load(), 2);
  for (const auto& item : box.saved()) EXPECT_EQ(item.status, S::Paused) << item.id;
  EXPECT_EQ(box.saved(), box.manager->downloads());
}

// pause_all writes the state file even when no download changes, yet asks for no queue pass.
TEST(PauseAll, WithNothingToPauseStillWritesTheStateFile) {
  ManagerSandbox box;
  box.set_list({box.item("c", S::Completed)});
  box.manager->pause_all();
  ASSERT_TRUE(box.state_saved());
  EXPECT_EQ(box.saved(), box.manager->downloads());
  EXPECT_EQ(box.trigger.pending(), 0u);
}

// Paused and Failed downloads become Queued. The Failed one loses its error message but keeps its
// chunks, the Paused one keeps its scheduled_at, and Completed and Scheduled ones stay as they
// were.
TEST(ResumeAll, QueuesPausedAndFailedDownloadsKeepingChunksAndScheduleTime) {
  ManagerSandbox box(1);
  FakeWorker fake(box.manager);
  auto failed = box.item("f", S::Failed);
  failed.error_message = "Server returned HTTP 404 Not Found";
  failed.chunks = {chunk(0, ChunkStatus::Failed, 0.0), chunk(1, ChunkStatus::Completed, 0.0)};
  auto paused = box.item("p", S::Paused);
  paused.scheduled_at = 1'700'000'000'000;  // released from Scheduled earlier, then paused
  const auto completed = box.item("c", S::Completed);
  auto scheduled = box.item("s", S::Scheduled);
  scheduled.scheduled_at = 4'000'000'000'000;
  box.set_list({failed, completed, paused, scheduled});

  box.manager->resume_all();
  auto expect_failed = failed;
  expect_failed.status = S::Queued;
  expect_failed.error_message.reset();
  auto expect_paused = paused;
  expect_paused.status = S::Queued;
  const std::vector expected = {expect_failed, completed, expect_paused, scheduled};
  EXPECT_EQ(box.manager->downloads(), expected);
  EXPECT_EQ(box.saved(), expected);
  // One queue pass for the whole call, not one for each of the two resumed downloads.
  EXPECT_EQ(box.trigger.pending(), 1u);

  // The next pass starts the download that had failed.
  ASSERT_TRUE(box.trigger.try_receive());
  box.manager->do_process_queue();
  ASSERT_TRUE(fake.wait_for_runs(1));
  // With one download allowed, the first Queued download in list order, f, is the one started.
  EXPECT_EQ(fake.runs()[0].id, "f");
  EXPECT_EQ(box.status("f"), S::Downloading);
}

// Queued, Completed and Scheduled downloads are not resumed, so nothing is saved and no pass is
// asked for.
TEST(ResumeAll, WithNothingToResumeWritesNothingAndDoesNotTrigger) {
  ManagerSandbox box;
  box.set_list(
      {box.item("q", S::Queued), box.item("c", S::Completed), box.item("s", S::Scheduled)});
  box.manager->resume_all();
  EXPECT_FALSE(box.state_saved());
  EXPECT_EQ(box.trigger.pending(), 0u);
}

// Ids are compared exactly: the upper-case form of the same id and the empty id both find nothing.
TEST(GetDownload, MatchesTheIdByteForByte) {
  ManagerSandbox box;
  const auto item = box.item("0f8fad5b-d9cb-469f-a165-70867728950e", S::Paused);
  box.set_list({box.item("x", S::Queued), item});
  EXPECT_EQ(box.manager->get_download(item.id), item);
  EXPECT_EQ(box.manager->get_download("0F8FAD5B-D9CB-469F-A165-70867728950E"), std::nullopt);
  EXPECT_EQ(box.manager->get_download(""), std::nullopt);
}

}  // namespace
