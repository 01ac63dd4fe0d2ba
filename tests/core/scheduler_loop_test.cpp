/*
 * Drives the manager's scheduler and queue loop with a sandboxed manager and a FakeWorker that
 * records each started run and holds it until released. The release_scheduled test checks the
 * due-time rule alone against a fixed "now". The loop tests show that a pass runs at start, on
 * each tick, on trigger_queue and when a worker ends. Each pass starts Queued downloads up to the
 * concurrency setting and releases due Scheduled ones. A test's Timing chooses a wall clock and
 * tick interval, so the loop wakes only when the test means it to.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "download_manager/download_manager.h"
#include "support/fake_worker.h"
#include "support/manager_access.h"
#include "support/manager_sandbox.h"

namespace {

using namespace std::chrono_literals;
using dz::DownloadStatus;
using dz::test::FakeWorker;
using dz::test::ManagerSandbox;
using S = DownloadStatus;

// Ticks so rare that only the first one (at start) and triggers run passes.
dz::Timing triggers_only() {
  // With an hour between ticks, only the tick at start and explicit triggers can run a pass while
  // a test lasts. The fixed wall clock keeps any scheduled time from coming due.
  dz::Timing timing;
  timing.tick_interval = std::chrono::hours(1);
  timing.wall_ms = [] { return std::int64_t{0}; };
  return timing;
}

TEST(ReleaseScheduled, QueuesScheduledDownloadsWhoseTimeHasCome) {
  // A download is due once scheduled_at is at or before this value. It is released even at
  // negative times, and never when it has no time or is not Scheduled.
  constexpr std::int64_t now = 1'700'000'000'123;
  struct Case {
    const char* name;
    DownloadStatus status;
    std::optional<std::int64_t> at;
    DownloadStatus after;
  };
  const Case cases[] = {
      {"due this millisecond", S::Scheduled, now, S::Queued},
      {"overdue", S::Scheduled, now - 1, S::Queued},
      {"before the epoch", S::Scheduled, -5, S::Queued},
      {"one millisecond early", S::Scheduled, now + 1, S::Scheduled},
      {"no start time", S::Scheduled, std::nullopt, S::Scheduled},
      {"paused with a past time", S::Paused, now - 1, S::Paused},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ManagerSandbox box;
    auto item = box.item("a", c.status);
    item.scheduled_at = c.at;
    box.set_list({item});
    // The call reports a release, and the state is saved, exactly when the status changed.
    const bool released = c.after != c.status;
    EXPECT_EQ(box.manager->release_scheduled(now), released);
    auto expected = item;
    expected.status = c.after;
    // Only the status differs from the stored item, so a released download keeps its scheduled_at.
    EXPECT_EQ(box.manager->downloads(), std::vector{expected}) << "scheduled_at stays";
    EXPECT_EQ(box.state_saved(), released);
  }
}

TEST(SchedulerLoop, StartsQueuedDownloadsFromTheStateFileWithoutATrigger) {
  ManagerSandbox box(3, triggers_only());
  box.set_list({box.item("a", S::Queued), box.item("b", S::Paused), box.item("c", S::Queued),
                box.item("d", S::Queued)});
  // The limit of 2 and the list are saved and reloaded, so the loop starts from what the files
  // hold and not from values set in memory.
  dz::test::write_settings(*box.manager,
                           [](dz::QueueSettings& s) { s.max_concurrent_downloads = 2; });
  box.manager->save_settings();
  box.manager->save_state();
  box.reload();
  FakeWorker fake(box.manager);
  auto loop =
      dz::DownloadManager::start_scheduler_and_queue_loop(box.manager, std::move(box.trigger));
  // Two runs fill the limit: a and c start, b is skipped because it is Paused, and d waits.
  ASSERT_TRUE(fake.wait_for_runs(2));
  EXPECT_EQ(box.status("a"), S::Downloading);
  EXPECT_EQ(box.status("c"), S::Downloading);
  EXPECT_EQ(box.status("d"), S::Queued);
}

TEST(SchedulerLoop, EveryTickRunsAPassAndReleasesDueDownloads) {
  // Shared with the Timing's clock so the test can move wall time while the loop reads it. At 999
  // the download scheduled for 1000 is one millisecond early.
  auto clock = std::make_shared<std::atomic<std::int64_t>>(999);
  dz::Timing timing;
  timing.tick_interval = 5ms;
  timing.wall_ms = [clock] { return clock->load(); };
  ManagerSandbox box(3, timing);
  auto scheduled = box.item("s", S::Scheduled);
  scheduled.scheduled_at = 1000;
  box.set_list({scheduled});
  FakeWorker fake(box.manager);
  auto loop =
      dz::DownloadManager::start_scheduler_and_queue_loop(box.manager, std::move(box.trigger));

  // Queued without a trigger: a tick picks it up.
  dz::test::write_list(*box.manager, [&](std::vector<dz::DownloadItem>& items) {
    items.push_back(box.item("q", S::Queued));
  });
  ASSERT_TRUE(fake.wait_for_runs(1));
  EXPECT_EQ(fake.runs()[0].id, "q");
  EXPECT_EQ(box.status("s"), S::Scheduled);

  // From now on s is due, so the next tick releases it to Queued and starts it, still with
  // scheduled_at 1000.
  clock->store(1000);
  ASSERT_TRUE(fake.wait_for_runs(2));
  EXPECT_EQ(fake.runs()[1].id, "s");
  EXPECT_EQ(box.manager->get_download("s")->scheduled_at, 1000);
}

TEST(SchedulerLoop, TriggerRunsAPassBetweenTicks) {
  ManagerSandbox box(3, triggers_only());
  FakeWorker fake(box.manager);
  auto loop =
      dz::DownloadManager::start_scheduler_and_queue_loop(box.manager, std::move(box.trigger));
  dz::test::write_list(*box.manager, [&](std::vector<dz::DownloadItem>& items) {
    items.push_back(box.item("a", S::Queued));
  });
  // No tick comes within the hour, so only this trigger can start a.
  box.manager->trigger_queue();
  ASSERT_TRUE(fake.wait_for_runs(1));
  EXPECT_EQ(box.status("a"), S::Downloading);
}

TEST(SchedulerLoop, EndOfAWorkerFillsTheFreedSlot) {
  ManagerSandbox box(1, triggers_only());
  box.set_list({box.item("a", S::Queued), box.item("b", S::Queued)});
  FakeWorker fake(box.manager);
  // Each released fake run ends its download as Completed.
  fake.set_end_status(S::Completed);
  auto loop =
      dz::DownloadManager::start_scheduler_and_queue_loop(box.manager, std::move(box.trigger));
  ASSERT_TRUE(fake.wait_for_runs(1));
  EXPECT_EQ(box.status("b"), S::Queued);

  // Ending a's run frees the slot. No tick is due for an hour, so the end of the worker itself
  // runs the pass that starts b.
  fake.release("a");
  ASSERT_TRUE(fake.wait_for_runs(2));
  EXPECT_EQ(fake.runs()[1].id, "b");
  EXPECT_EQ(box.status("a"), S::Completed);
  EXPECT_EQ(box.status("b"), S::Downloading);
}

}  // namespace
