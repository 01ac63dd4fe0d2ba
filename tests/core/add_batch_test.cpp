/*
 * Checks add_batch_downloads on a sandboxed manager. Items are added in request order, and names
 * are made distinct within the batch. The state file is written once for the whole batch before it
 * answers, and the queue trigger fires once at the end, even for an empty batch. A counting
 * writer, installed through ManagerTestAccess, replaces the state writer while still doing the
 * real atomic write.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "store/atomic_write.h"
#include "support/fixture_server.h"
#include "support/manager_access.h"
#include "support/sandbox_views.h"

namespace {

using dz::AddDownloadRequest;
using dz::DownloadStatus;
using dz::test::ManagerSandbox;

TEST(AddBatchDownloads, EmptyBatchAddsNothingAndTriggersOnce) {
  ManagerSandbox sandbox;
  EXPECT_TRUE(sandbox.manager->add_batch_downloads({}).empty());
  EXPECT_TRUE(sandbox.manager->downloads().empty());
  EXPECT_EQ(dz::test::take_triggers(sandbox), 1u);
}

TEST(AddBatchDownloads, AddsInRequestOrderAndTriggersOnceMoreAtTheEnd) {
  ManagerSandbox sandbox;
  dz::test::FixtureServer server;
  server.serve("/a.bin", {.pattern_size = 10});
  server.serve("/b.bin", {.pattern_size = 20});
  const std::string dir = (sandbox.box / "Downloads").string();
  struct Case {
    std::optional<bool> start_now;
    DownloadStatus status;
    std::size_t triggers;
  };
  // Paused items fire only the final trigger. Queued items fire one trigger each plus the final
  // one, so three requests give 4.
  const Case cases[] = {{false, DownloadStatus::Paused, 1}, {true, DownloadStatus::Queued, 4}};
  for (const auto& c : cases) {
    // The list is emptied between cases so that the second case starts from the same free names.
    sandbox.set_list({});
    auto request = [&](const char* path) {
      AddDownloadRequest made;
      made.url = server.url(path);
      made.save_dir = dir;
      made.start_now = c.start_now;
      return made;
    };
    const std::vector<AddDownloadRequest> requests = {request("/a.bin"), request("/b.bin"),
                                                      request("/a.bin")};
    int writes = 0;
    dz::ManagerTestAccess::set_state_writer(*sandbox.manager,
                                            [&](const std::filesystem::path& path, auto pieces) {
                                              ++writes;
                                              return dz::atomic_write(path, pieces);
                                            });
    const auto added = sandbox.manager->add_batch_downloads(requests);
    EXPECT_EQ(writes, 1) << "one write for the whole batch, before it answers";
    ASSERT_EQ(added.size(), 3u);
    EXPECT_EQ(added[0].filename, "a.bin");
    EXPECT_EQ(added[1].filename, "b.bin");
    EXPECT_EQ(added[2].filename, "a (1).bin");
    EXPECT_EQ(added[1].total_bytes, 20u);
    for (const auto& item : added) EXPECT_EQ(item.status, c.status);
    EXPECT_EQ(sandbox.manager->downloads(), added);
    EXPECT_EQ(sandbox.saved(), added);
    EXPECT_EQ(dz::test::take_triggers(sandbox), c.triggers);
  }
}

}  // namespace
