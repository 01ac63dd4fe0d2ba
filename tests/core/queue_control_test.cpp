#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/files.h"
#include "support/manager_sandbox.h"

namespace {

using dz::DownloadItem;
using dz::DownloadStatus;
using dz::test::make_item;
using dz::test::ManagerSandbox;
using Ids = std::vector<std::string>;

TEST(ResumeDownload, PausedFailedAndScheduledBecomeQueuedWithErrorAndScheduleCleared) {
  for (const auto status :
       {DownloadStatus::Paused, DownloadStatus::Failed, DownloadStatus::Scheduled}) {
    SCOPED_TRACE(std::string(dz::to_string(status)));
    ManagerSandbox sandbox;
    auto item = make_item("a", status);
    item.error_message = "Connection reset";
    item.scheduled_at = 1'800'000'000'000;
    item.downloaded_bytes = 40;
    item.chunks[0].current_byte = 40;
    sandbox.set_list({item});

    EXPECT_TRUE(sandbox->resume_download("a"));
    const auto after = sandbox.list().front();
    EXPECT_EQ(after.status, DownloadStatus::Queued);
    EXPECT_EQ(after.error_message, std::nullopt);
    EXPECT_EQ(after.scheduled_at, std::nullopt);
    EXPECT_EQ(after.chunks, item.chunks);
    EXPECT_EQ(after.downloaded_bytes, 40u);
    ASSERT_TRUE(sandbox.saved_list());
    EXPECT_EQ(sandbox.saved_list()->front(), after);
    EXPECT_EQ(sandbox.take_triggers(), 1u);
  }
}

TEST(ResumeDownload, OtherStatusesAndUnknownIdsChangeAndWriteNothing) {
  for (const auto status :
       {DownloadStatus::Queued, DownloadStatus::Downloading, DownloadStatus::Completed}) {
    SCOPED_TRACE(std::string(dz::to_string(status)));
    ManagerSandbox sandbox;
    sandbox.set_list({make_item("a", status)});
    EXPECT_FALSE(sandbox->resume_download("a"));
    EXPECT_FALSE(sandbox->resume_download("A"));
    EXPECT_EQ(sandbox.list().front().status, status);
    EXPECT_FALSE(sandbox.saved_list());
    EXPECT_EQ(sandbox.take_triggers(), 0u);
  }
}

TEST(ClearCompleted, RemovesOnlyCompletedKeepingOrderAndFiles) {
  ManagerSandbox sandbox;
  const auto file = sandbox.box() / "done.bin";
  dz::test::write_file(file, "done");
  sandbox.set_list({make_item("a", DownloadStatus::Completed, file.string()),
                    make_item("b", DownloadStatus::Paused), make_item("c", DownloadStatus::Failed),
                    make_item("d", DownloadStatus::Completed),
                    make_item("e", DownloadStatus::Queued)});
  sandbox->clear_completed();
  EXPECT_EQ(sandbox.ids(), (Ids{"b", "c", "e"}));
  EXPECT_TRUE(std::filesystem::exists(file));
  ASSERT_TRUE(sandbox.saved_list());
  EXPECT_EQ(sandbox.saved_list()->size(), 3u);
  EXPECT_EQ(sandbox.take_triggers(), 0u);
}

TEST(ClearCompleted, WritesTheStateFileEvenWhenNothingIsRemoved) {
  ManagerSandbox sandbox;
  sandbox.set_list({make_item("a", DownloadStatus::Paused)});
  sandbox->clear_completed();
  ASSERT_TRUE(sandbox.saved_list());
  EXPECT_EQ(sandbox.saved_list()->size(), 1u);
}

TEST(ReorderQueue, MovesWithinTheWaitingSetOnly) {
  // A (Queued), B (Downloading), C (Paused), D (Scheduled), E (Completed).
  const std::vector<DownloadItem> list = {
      make_item("A", DownloadStatus::Queued), make_item("B", DownloadStatus::Downloading),
      make_item("C", DownloadStatus::Paused), make_item("D", DownloadStatus::Scheduled),
      make_item("E", DownloadStatus::Completed)};
  struct Case {
    std::string id;
    std::string direction;
    bool moved;
    Ids order;
  };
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
    sandbox.set_list(list);
    EXPECT_EQ(sandbox->reorder_queue(c.id, c.direction), c.moved);
    EXPECT_EQ(sandbox.ids(), c.order);
    EXPECT_EQ(sandbox.saved_list().has_value(), c.moved);
    EXPECT_EQ(sandbox.take_triggers(), 0u);
  }
}

TEST(GlobalStats, EmptyListIsAllZero) {
  ManagerSandbox sandbox;
  EXPECT_EQ(sandbox->get_global_stats(), dz::GlobalStats{});
}

TEST(GlobalStats, CountsByStatusAndSumsEveryDownloadsBytes) {
  ManagerSandbox sandbox;
  auto item = [](const char* id, DownloadStatus status, std::uint64_t bytes, double speed) {
    auto made = make_item(id, status);
    made.downloaded_bytes = bytes;
    made.speed_bps = speed;
    return made;
  };
  sandbox.set_list(
      {item("a", DownloadStatus::Downloading, 10, 1000.5),
       item("b", DownloadStatus::Downloading, 20, 500.0), item("c", DownloadStatus::Queued, 1, 0.0),
       item("d", DownloadStatus::Scheduled, 2, 0.0), item("e", DownloadStatus::Completed, 100, 0.0),
       item("f", DownloadStatus::Paused, 1000, 300.0),  // speed of Paused: not summed
       item("g", DownloadStatus::Failed, 10000, 0.0)});
  const auto stats = sandbox->get_global_stats();
  EXPECT_EQ(stats.total_speed_bps, 1500.5);
  EXPECT_EQ(stats.active_downloads_count, 2u);
  EXPECT_EQ(stats.queued_downloads_count, 2u);
  EXPECT_EQ(stats.completed_downloads_count, 1u);
  EXPECT_EQ(stats.total_downloaded_bytes, 11133u);
}

}  // namespace
