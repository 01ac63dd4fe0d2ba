/*
 * Tests the queue pass and the lifecycle of worker tasks, with a FakeWorker recording each run and
 * letting the test hold or release a run. A pass starts Queued downloads in list order, up to the
 * limit minus those already Downloading. It marks each started download Downloading, clears its
 * error, and gives it a run number that is stored in both the cancel map and the task map. When a
 * run ends, it removes only the map entries carrying its own number and sends one wake-up. The
 * tests drive each pass by hand and read box.trigger.pending() instead of running a background
 * loop.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "download_manager/download_manager.h"
#include "support/fake_worker.h"
#include "support/manager_access.h"
#include "support/manager_sandbox.h"

namespace {

using dz::DownloadStatus;
using dz::test::FakeWorker;
using dz::test::ManagerSandbox;
using S = DownloadStatus;

// Run number of each run, by id (worker threads begin in any order).
std::map<std::string, std::uint64_t> runs_by_id(const FakeWorker& fake) {
  std::map<std::string, std::uint64_t> runs;
  // If an id ran more than once, emplace keeps its first run number.
  for (const auto& run : fake.runs()) runs.emplace(run.id, run.run_number);
  return runs;
}

// Reads the run number stored in the cancel map for an id, with 0 meaning no entry.
std::uint64_t cancel_run(dz::DownloadManager& manager, const std::string& id) {
  return dz::test::with_cancel_map(manager, [&](const dz::CancelMap& map) -> std::uint64_t {
    auto it = map.find(id);
    return it == map.end() ? 0 : it->second.run_number;
  });
}

// Reads the run number stored in the task map for an id, with 0 meaning no entry.
std::uint64_t task_run(dz::DownloadManager& manager, const std::string& id) {
  return dz::test::with_task_map(manager, [&](const dz::TaskMap& map) -> std::uint64_t {
    auto it = map.find(id);
    return it == map.end() ? 0 : it->second.run_number;
  });
}

// Free slots are the limit minus the running count. With limit 3 and two running, only d2 starts.
// With nothing running, three slots go to d1, d5 and d6, passing over the Scheduled d4. With limit
// 1 and two running, nothing starts and nothing is stopped.
TEST(QueuePass, StartsQueuedDownloadsInListOrderUpToTheFreeSlots) {
  struct Case {
    const char* name;
    std::uint64_t max;
    std::vector<DownloadStatus> statuses;  // of ids d0, d1, ...
    std::vector<std::string> started;
  };
  const Case cases[] = {
      {"two running, four queued, limit 3",
       3,
       {S::Downloading, S::Downloading, S::Queued, S::Queued, S::Queued, S::Queued},
       {"d2"}},
      {"other statuses are passed over",
       3,
       {S::Paused, S::Queued, S::Completed, S::Failed, S::Scheduled, S::Queued, S::Queued,
        S::Queued},
       {"d1", "d5", "d6"}},
      {"limit lowered below the running count", 1, {S::Downloading, S::Downloading, S::Queued}, {}},
      {"limit reached exactly", 2, {S::Queued, S::Downloading, S::Downloading}, {}},
      {"nothing queued", 3, {S::Paused, S::Completed}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ManagerSandbox box(c.max);
    FakeWorker fake(box.manager);
    std::vector<dz::DownloadItem> items;
    for (std::size_t i = 0; i < c.statuses.size(); ++i) {
      items.push_back(box.item("d" + std::to_string(i), c.statuses[i]));
      // Every item gets an error so the later check can show that only started items lose theirs.
      items.back().error_message = "earlier failure";
    }
    box.set_list(items);

    box.manager->do_process_queue();
    ASSERT_TRUE(fake.wait_for_runs(c.started.size()));

    std::map<std::string, std::uint64_t> expected_runs;
    // Started ids take run numbers 1, 2, 3 in list order, whatever order their threads begin in.
    for (std::size_t k = 0; k < c.started.size(); ++k) expected_runs[c.started[k]] = k + 1;
    EXPECT_EQ(runs_by_id(fake), expected_runs) << "run numbers follow list order";
    const auto now = box.manager->downloads();
    for (std::size_t i = 0; i < items.size(); ++i) {
      const bool started =
          std::find(c.started.begin(), c.started.end(), items[i].id) != c.started.end();
      SCOPED_TRACE(items[i].id);
      // Nothing that was running is stopped, whatever the limit.
      EXPECT_EQ(now[i].status, started ? S::Downloading : items[i].status);
      // A started download has its error cleared; every other item keeps its error.
      EXPECT_EQ(now[i].error_message.has_value(), !started);
    }
    for (std::size_t k = 0; k < c.started.size(); ++k) {
      EXPECT_EQ(cancel_run(*box.manager, c.started[k]), k + 1);
      EXPECT_EQ(task_run(*box.manager, c.started[k]), k + 1);
    }
    if (c.started.empty()) {
      // A pass that starts nothing writes no state.
      EXPECT_FALSE(box.state_saved());
    } else {
      box.manager->flush_state();  // nobody waits for a start: its save is deferred
      EXPECT_EQ(box.saved(), now);
    }
    // The pass itself never sends a wake-up.
    EXPECT_EQ(box.trigger.pending(), 0u);
  }
}

// A paused run that is slow to end still holds task entry 1. The pass that follows resume_all must
// not start a second run beside it. Only when the run ends, removing its entries and sending a
// wake-up, can the next pass start run 2.
TEST(QueuePass, DownloadWhosePreviousWorkerStillRunsStaysQueuedUntilItEnds) {
  ManagerSandbox box;
  FakeWorker fake(box.manager);
  box.set_list({box.item("a", S::Queued)});
  fake.hold_exit();  // the first run sees its stop but is slow to end

  box.manager->do_process_queue();
  ASSERT_TRUE(fake.wait_for_runs(1));
  EXPECT_TRUE(box.manager->pause_download("a"));
  box.manager->resume_all();
  ASSERT_EQ(box.trigger.pending(), 1u);
  // The pass sees run 1 still in the task map and leaves a Queued.
  box.manager->do_process_queue();
  EXPECT_EQ(box.status("a"), S::Queued);
  EXPECT_EQ(fake.runs().size(), 1u);
  EXPECT_EQ(task_run(*box.manager, "a"), 1u);

  fake.release_exit();
  ASSERT_TRUE(fake.wait_until_all_ended());
  EXPECT_EQ(box.trigger.pending(), 2u) << "the first worker's end triggers the queue";
  EXPECT_EQ(task_run(*box.manager, "a"), 0u);
  box.manager->do_process_queue();
  ASSERT_TRUE(fake.wait_for_runs(2));
  EXPECT_EQ(box.status("a"), S::Downloading);
  EXPECT_EQ(fake.runs()[1].run_number, 2u);
  EXPECT_EQ(cancel_run(*box.manager, "a"), 2u);
  EXPECT_EQ(task_run(*box.manager, "a"), 2u);
}

// The maps are looked up by id, so a repeated id starts only at its first position; the second
// copy stays Queued.
TEST(QueuePass, RepeatedIdInTheListStartsOnce) {
  ManagerSandbox box;
  FakeWorker fake(box.manager);
  box.set_list({box.item("a", S::Queued), box.item("a", S::Queued)});
  box.manager->do_process_queue();
  ASSERT_TRUE(fake.wait_for_runs(1));
  const auto now = box.manager->downloads();
  EXPECT_EQ(now[0].status, S::Downloading);
  EXPECT_EQ(now[1].status, S::Queued);
}

// The worker is held before it first checks its stop token, and the pause lands in that window.
// The run must see the stop on entry, leaving the download Paused with both map entries gone.
TEST(QueuePass, PauseBeforeTheTransferLooksIsNotLost) {
  ManagerSandbox box;
  FakeWorker fake(box.manager);
  box.set_list({box.item("a", S::Queued)});
  fake.hold_entry();

  box.manager->do_process_queue();
  EXPECT_TRUE(box.manager->pause_download("a"));
  fake.open_entry();
  ASSERT_TRUE(fake.wait_for_runs(1));
  EXPECT_TRUE(fake.runs()[0].stop_seen_at_entry);
  ASSERT_TRUE(fake.wait_until_all_ended());
  EXPECT_EQ(box.status("a"), S::Paused);
  EXPECT_EQ(cancel_run(*box.manager, "a"), 0u);
  EXPECT_EQ(task_run(*box.manager, "a"), 0u);
}

// With limit 1, the first thread start fails. Download a ends Failed with the system error's
// message, its map entries removed and its state saved. One wake-up offers the freed slot, so the
// next pass starts b, while a stays Failed.
TEST(QueuePass, DownloadThatGetsNoThreadEndsFailedAndFreesItsSlot) {
  std::atomic<int> refusals{1};
  ManagerSandbox box(1);
  FakeWorker fake(box.manager);
  // refusals starts at 1, so only the first start throws and later ones run detached.
  box.manager->set_thread_starter([&refusals](std::function<void()> body) {
    if (refusals-- > 0) {
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    }
    std::thread(std::move(body)).detach();
  });
  box.set_list({box.item("a", S::Queued), box.item("b", S::Queued)});

  box.manager->do_process_queue();
  const auto a = box.manager->get_download("a");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->status, S::Failed);
  EXPECT_EQ(a->error_message.value_or(""),
            "Could not start a worker thread: " +
                std::make_error_code(std::errc::resource_unavailable_try_again).message());
  // The failure's save is deferred like a start's, so the state is flushed before it is checked.
  box.manager->flush_state();
  EXPECT_EQ(box.saved().front().status, S::Failed);
  EXPECT_EQ(cancel_run(*box.manager, "a"), 0u);
  EXPECT_EQ(task_run(*box.manager, "a"), 0u);
  EXPECT_TRUE(fake.runs().empty());

  ASSERT_EQ(box.trigger.pending(), 1u) << "the freed slot is offered at once";
  box.manager->do_process_queue();
  ASSERT_TRUE(fake.wait_for_runs(1));
  EXPECT_EQ(fake.runs()[0].id, "b");
  EXPECT_EQ(box.status("a"), S::Failed) << "not retried behind the user's back";
}

// The pause lands inside the starter, before it throws. The failure handling must not overwrite
// Paused with Failed or attach an error.
TEST(QueuePass, ARunPausedBeforeItsThreadFailedToStartStaysPaused) {
  ManagerSandbox box;
  FakeWorker fake(box.manager);
  box.manager->set_thread_starter([&box](std::function<void()>) {
    box.manager->pause_download("a");  // lands between the pass and the thread's start
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  });
  box.set_list({box.item("a", S::Queued)});
  box.manager->do_process_queue();
  EXPECT_EQ(box.status("a"), S::Paused);
  EXPECT_FALSE(box.manager->get_download("a")->error_message);
}

// A body that returns and a body that throws must end the same way: both map entries removed and
// one wake-up sent.
TEST(WorkerTask, CleansUpAndTriggersTheQueueOnEveryOutcome) {
  struct Case {
    const char* name;
    FakeWorker::Ending ending;
  };
  const Case cases[] = {
      {"returns", FakeWorker::Ending::AtOnce},
      {"throws", FakeWorker::Ending::Throws},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ManagerSandbox box;
    FakeWorker fake(box.manager);
    fake.set_ending(c.ending);
    box.set_list({box.item("a", S::Queued)});

    box.manager->do_process_queue();
    ASSERT_TRUE(fake.wait_for_runs(1));
    ASSERT_TRUE(fake.wait_until_all_ended());
    EXPECT_EQ(cancel_run(*box.manager, "a"), 0u);
    EXPECT_EQ(task_run(*box.manager, "a"), 0u);
    EXPECT_EQ(box.trigger.pending(), 1u);
  }
}

// Run 7 owns the map entries. When the older run 6 ends, it leaves them in place and does not stop
// run 7's stop_source, yet it still sends a wake-up. Only the end of run 7 clears both entries.
TEST(WorkerTask, EndRemovesOnlyTheEntriesOfItsOwnRun) {
  ManagerSandbox box;
  std::stop_source newer;
  auto [handle, completion] = dz::make_worker_handle();
  dz::test::with_cancel_map(*box.manager, [&](dz::CancelMap& map) {
    map.insert_or_assign("a", dz::CancelEntry{7, newer});
  });
  dz::test::with_task_map(*box.manager, [&](dz::TaskMap& map) {
    map.insert_or_assign("a", dz::TaskEntry{7, handle});
  });

  box.manager->set_worker_body(nullptr);  // each run ends at once, as one with nothing to do
  box.manager->start_download_worker("a", std::stop_source{}, 6);
  EXPECT_EQ(cancel_run(*box.manager, "a"), 7u);
  EXPECT_EQ(task_run(*box.manager, "a"), 7u);
  EXPECT_FALSE(newer.stop_requested());
  EXPECT_EQ(box.trigger.pending(), 1u);

  box.manager->start_download_worker("a", newer, 7);
  EXPECT_EQ(cancel_run(*box.manager, "a"), 0u);
  EXPECT_EQ(task_run(*box.manager, "a"), 0u);
  EXPECT_EQ(box.trigger.pending(), 2u);
}

}  // namespace
