/*
 * Tests the manager's user-facing queue controls on a ManagerSandbox: resuming, clearing completed
 * entries, moving waiting entries, and summing global stats. Each case builds a fresh sandbox,
 * seeds its list with set_list, calls one manager method, then checks three things: the in-memory
 * list, the state file (saved_list, saved, state_saved), and how many queue wake-ups were sent
 * (take_triggers). Together the cases show which calls write state and which wake the queue.
 * Resume writes and sends one wake-up, clearing writes without a wake-up, and reordering writes
 * only when something moved.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/files.h"
#include "support/sandbox_views.h"

namespace {

using dz::DownloadItem;
using dz::DownloadStatus;
using dz::test::ids;
using dz::test::ManagerSandbox;
using dz::test::saved_list;
using dz::test::take_triggers;
using Ids = std::vector<std::string>;

// Each accepted status is tried on an item with an error, a schedule time and a half-done failed
// chunk (40 of 100 bytes). Resume must clear the error and the schedule but keep the progress and
// the chunk exactly as they were.
TEST(ResumeDownload, PausedFailedAndScheduledBecomeQueuedWithErrorAndScheduleCleared) {
  for (const auto status :
       {DownloadStatus::Paused, DownloadStatus::Failed, DownloadStatus::Scheduled}) {
    SCOPED_TRACE(std::string(dz::to_string(status)));
    ManagerSandbox sandbox;
    auto item = sandbox.item("a", status);
    item.error_message = "Connection reset";
    item.scheduled_at = 1'800'000'000'000;
    item.total_bytes = 100;
    item.downloaded_bytes = 40;
    item.chunks = {dz::ChunkInfo{0, 0, 99, 40, 0.0, dz::ChunkStatus::Failed}};
    sandbox.set_list({item});

    // A fresh sandbox per status keeps the trigger and save counts of one iteration from leaking
    // into the next.
    EXPECT_TRUE(sandbox.manager->resume_download("a"));
    const auto after = sandbox.manager->downloads().front();
    EXPECT_EQ(after.status, DownloadStatus::Queued);
    EXPECT_EQ(after.error_message, std::nullopt);
    EXPECT_EQ(after.scheduled_at, std::nullopt);
    EXPECT_EQ(after.chunks, item.chunks);
    EXPECT_EQ(after.downloaded_bytes, 40u);
    // The state file holds the resumed item itself, so resume saves after changing it.
    EXPECT_EQ(saved_list(sandbox), std::vector<DownloadItem>{after});
    // Exactly one wake-up is sent, so the next queue pass can pick the item up.
    EXPECT_EQ(take_triggers(sandbox), 1u);
  }
}

// Queued, Downloading and Completed items are refused, and so is "A", because ids match
// case-sensitively and "A" is not "a". A refusal neither saves nor wakes the queue.
TEST(ResumeDownload, OtherStatusesAndUnknownIdsChangeAndWriteNothing) {
  for (const auto status :
       {DownloadStatus::Queued, DownloadStatus::Downloading, DownloadStatus::Completed}) {
    SCOPED_TRACE(std::string(dz::to_string(status)));
    ManagerSandbox sandbox;
    sandbox.set_list({sandbox.item("a", status)});
    EXPECT_FALSE(sandbox.manager->resume_download("a"));
    EXPECT_FALSE(sandbox.manager->resume_download("A"));
    EXPECT_EQ(sandbox.status("a"), status);
    EXPECT_FALSE(sandbox.state_saved());
    EXPECT_EQ(take_triggers(sandbox), 0u);
  }
}

// Only Completed entries leave the list, and the survivors keep their relative order (b, c, e).
// The finished file of "a" stays on disk, because clearing drops list entries, not downloads.
TEST(ClearCompleted, RemovesOnlyCompletedKeepingOrderAndFiles) {
  ManagerSandbox sandbox;
  const auto done = sandbox.item("a", DownloadStatus::Completed);
  dz::test::write_file(done.save_path, "done");
  sandbox.set_list(
      {done, sandbox.item("b", DownloadStatus::Paused), sandbox.item("c", DownloadStatus::Failed),
       sandbox.item("d", DownloadStatus::Completed), sandbox.item("e", DownloadStatus::Queued)});
  sandbox.manager->clear_completed();
  EXPECT_EQ(ids(*sandbox.manager), (Ids{"b", "c", "e"}));
  EXPECT_TRUE(std::filesystem::exists(done.save_path));
  EXPECT_EQ(sandbox.saved(), sandbox.manager->downloads());
  // Clearing sends no wake-up, since no slot or waiting item changes.
  EXPECT_EQ(take_triggers(sandbox), 0u);
}

// Even with nothing to remove, clear_completed still writes the state file.
TEST(ClearCompleted, WritesTheStateFileEvenWhenNothingIsRemoved) {
  ManagerSandbox sandbox;
  sandbox.set_list({sandbox.item("a", DownloadStatus::Paused)});
  sandbox.manager->clear_completed();
  EXPECT_EQ(sandbox.saved().size(), 1u);
}

// Queued, Paused and Scheduled entries form the waiting set; Downloading and Completed entries
// never move and are skipped over. A move swaps an entry with its nearest waiting neighbour: for
// example, C up swaps with A across B, giving C, B, A, D, E. The direction word ignores case but
// must match exactly otherwise, so "up " with a trailing space is refused.
TEST(ReorderQueue, MovesWithinTheWaitingSetOnly) {
  struct Case {
    std::string id;
    std::string direction;
    bool moved;
    Ids order;
  };
  // A (Queued), B (Downloading), C (Paused), D (Scheduled), E (Completed).
  const std::vector<Case> cases = {
      {"C", "up", true, {"C", "B", "A", "D", "E"}},  // B stays in the middle
      {"A", "down", true, {"C", "B", "A", "D", "E"}},
      {"C", "down", true, {"A", "B", "D", "C", "E"}},
      {"D", "UP", true, {"A", "B", "D", "C", "E"}},
      {"A", "Down", true, {"C", "B", "A", "D", "E"}},
      {"A", "up", false, {"A", "B", "C", "D", "E"}},    // first moved up
      {"D", "down", false, {"A", "B", "C", "D", "E"}},  // last waiting moved down
      {"B", "down", false, {"A", "B", "C", "D", "E"}},  // Downloading: not waiting
      {"E", "up", false, {"A", "B", "C", "D", "E"}},    // Completed: not waiting
      {"C", "up ", false, {"A", "B", "C", "D", "E"}},
      {"C", "left", false, {"A", "B", "C", "D", "E"}},
      {"C", "", false, {"A", "B", "C", "D", "E"}},
      {"c", "up", false, {"A", "B", "C", "D", "E"}},  // ids are compared exactly
      {"Z", "up", false, {"A", "B", "C", "D", "E"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id + " " + c.direction);
    ManagerSandbox sandbox;
    sandbox.set_list(
        {sandbox.item("A", DownloadStatus::Queued), sandbox.item("B", DownloadStatus::Downloading),
         sandbox.item("C", DownloadStatus::Paused), sandbox.item("D", DownloadStatus::Scheduled),
         sandbox.item("E", DownloadStatus::Completed)});
    // The return value says whether anything moved.
    EXPECT_EQ(sandbox.manager->reorder_queue(c.id, c.direction), c.moved);
    EXPECT_EQ(ids(*sandbox.manager), c.order);
    // The state file is written exactly when a move happened; reordering never wakes the queue.
    EXPECT_EQ(sandbox.state_saved(), c.moved);
    EXPECT_EQ(take_triggers(sandbox), 0u);
  }
}

TEST(GlobalStats, EmptyListIsAllZero) {
  ManagerSandbox sandbox;
  // With no downloads, every count and sum equals a default-constructed GlobalStats.
  EXPECT_EQ(sandbox.manager->get_global_stats(), dz::GlobalStats{});
}

// Speed is summed over Downloading items only: 1000.5 + 500.0 = 1500.5, so paused f's 300 is left
// out. Bytes are summed over every item: 10 + 20 + 1 + 2 + 100 + 1000 + 10000 = 11133. The queued
// count includes Scheduled, so c and d make 2.
TEST(GlobalStats, CountsByStatusAndSumsEveryDownloadsBytes) {
  ManagerSandbox sandbox;
  auto item = [&](const char* id, DownloadStatus status, std::uint64_t bytes, double speed) {
    auto made = sandbox.item(id, status);
    made.downloaded_bytes = bytes;
    made.speed_bps = speed;
    return made;
  };
  sandbox.set_list(
      {item("a", DownloadStatus::Downloading, 10, 1000.5),
       item("b", DownloadStatus::Downloading, 20, 500.0), item("c", DownloadStatus::Queued, 1, 0.0),
       item("d", DownloadStatus::Scheduled, 2, 0.0), item("e", DownloadStatus::Completed, 100, 0.0),
       item("f", DownloadStatus::Paused, 1000, 300.0),  // not summed: not running
       item("g", DownloadStatus::Failed, 10000, 0.0)});
  const auto stats = sandbox.manager->get_global_stats();
  // Exact double comparison holds because 1000.5 + 500.0 is exactly representable.
  EXPECT_EQ(stats.total_speed_bps, 1500.5);
  EXPECT_EQ(stats.active_downloads_count, 2u);
  EXPECT_EQ(stats.queued_downloads_count, 2u);
  EXPECT_EQ(stats.completed_downloads_count, 1u);
  EXPECT_EQ(stats.total_downloaded_bytes, 11133u);
}

}  // namespace
