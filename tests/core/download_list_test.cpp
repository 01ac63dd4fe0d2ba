#include "download_manager/download_list.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "naming/file_names.h"
#include "support/files.h"
#include "support/sandbox.h"

namespace {

using dz::DownloadItem;
using dz::DownloadStatus;

TEST(TargetKey, TwoPathsShareAKeyExactlyWhenTheyAreOneTarget) {
  struct Case {
    std::string a;
    std::string b;
  };
  const Case cases[] = {
      {"/dl/a.bin", "/dl/a.bin"},
      {"/dl/./a.bin", "/dl//a.bin"},
      {"/dl/x/../a.bin", "/dl/a.bin"},
      {"/DL/A.BIN", "/dl/a.bin"},
      {"/dl/a.bin/", "/dl/a.bin"},
      {"dl/a.bin", "./dl/a.bin"},
      {"/dl/a.bin", "/dl/b.bin"},
      {"/dl/a.bin", "/dl/a.bin.part"},
      {"/dl/\xC3\x89.bin", "/dl/\xC3\xA9.bin"},  // only ASCII letters fold
      {"/dl/a b.bin", "/dl/a_b.bin"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dz::target_key(c.a) == dz::target_key(c.b), dz::same_target(c.a, c.b))
        << c.a << " | " << c.b;
  }
}

DownloadItem item(std::string id, std::string path, DownloadStatus status) {
  DownloadItem made;
  made.id = std::move(id);
  made.save_path = std::move(path);
  made.status = status;
  return made;
}

TEST(ListIndex, ReservesWhatTheListReservesThroughAdditionsRenamesMovesAndStatusChanges) {
  std::vector<DownloadItem> items = {item("a", "/dl/a.bin", DownloadStatus::Paused),
                                     item("b", "/dl/b.bin", DownloadStatus::Completed)};
  dz::ListIndex index;
  index.rebuild(items);
  EXPECT_TRUE(index.reserved(items, "/dl/A.bin"));
  EXPECT_FALSE(index.reserved(items, "/dl/b.bin")) << "a Completed download holds no name";
  EXPECT_FALSE(index.reserved(items, "/dl/a.bin", &items[0])) << "nor does the one left out";

  items[1].status = DownloadStatus::Scheduled;  // statuses need no telling
  EXPECT_TRUE(index.reserved(items, "/dl/b.bin"));

  items.push_back(item("c", "/dl/c.bin", DownloadStatus::Queued));
  index.added(items);
  EXPECT_TRUE(index.reserved(items, "/dl/c.bin"));

  items[2].save_path = "/dl/c (1).bin";
  index.renamed(items[2]);
  EXPECT_TRUE(index.reserved(items, "/dl/c (1).bin"));
  EXPECT_FALSE(index.reserved(items, "/dl/c.bin")) << "the old name is free again";

  items.erase(items.begin());  // positions change; a stale one is never trusted
  EXPECT_FALSE(index.reserved(items, "/dl/a.bin"));
  EXPECT_EQ(index.find(items, "c"), &items[1]);
  index.moved(items);
  EXPECT_EQ(index.find(items, "c"), &items[1]);
  EXPECT_EQ(index.find(items, "a"), nullptr);
}

TEST(ListIndex, ARepeatedIdReservesForEveryDownloadThatCarriesIt) {
  std::vector<DownloadItem> items = {item("a", "/dl/x.bin", DownloadStatus::Completed),
                                     item("a", "/dl/x.bin", DownloadStatus::Failed)};
  dz::ListIndex index;
  index.rebuild(items);
  EXPECT_TRUE(index.reserved(items, "/dl/x.bin"));
}

// update() and view() find a download through its indexed position; neither a repeated id nor a
// position gone stale may make them reach a download other than the first with the id.
TEST(DownloadListUpdate, ReachesTheFirstDownloadWithTheIdEvenWhenPositionsAreStale) {
  const int owner = 0;
  dz::DownloadList list(&owner, "/nonexistent/state.json",
                        {item("a", "/dl/a1.bin", DownloadStatus::Paused),
                         item("b", "/dl/b.bin", DownloadStatus::Paused),
                         item("a", "/dl/a2.bin", DownloadStatus::Paused)});
  EXPECT_TRUE(list.update("a", [](DownloadItem& found) { found.downloaded_bytes = 1; }));
  EXPECT_EQ(list.copy()[0].downloaded_bytes, 1u);
  EXPECT_EQ(list.copy()[2].downloaded_bytes, 0u);

  // Removed behind the index's back: the old positions now point past or at other downloads.
  list.write([](std::vector<DownloadItem>& items) { items.erase(items.begin()); });
  EXPECT_EQ(list.view("b", [](const DownloadItem& found) { return found.save_path; }), "/dl/b.bin");
  EXPECT_EQ(list.view("a", [](const DownloadItem& found) { return found.save_path; }),
            "/dl/a2.bin");
  EXPECT_FALSE(list.update("gone", [](DownloadItem&) {}));
}

// A list of more than a megabyte leaves its previous file to be removed after the save; it must
// still be gone once the list is, and each save must have written the list as it stood.
TEST(DownloadListSave, ALargeListsSavesWriteItAndLeaveNoOlderFileBehind) {
  dz::test::Sandbox box;
  const auto state = box / "downloads_state.json";
  std::vector<DownloadItem> items;
  for (int i = 0; i < 600; ++i) {
    items.push_back(item("id" + std::to_string(i), "/dl/" + std::to_string(i) + ".bin",
                         DownloadStatus::Paused));
    items.back().url = "https://example.test/" + std::string(2000, 'u');
  }
  {
    const int owner = 0;
    dz::DownloadList list(&owner, state, items);
    for (std::uint64_t round = 1; round <= 3; ++round) {
      list.update("id7", [&](DownloadItem& changed) { changed.downloaded_bytes = round; });
      list.save();
      EXPECT_EQ(dz::test::read_file(state), dz::state_file_text(list.copy())) << round;
    }
  }
  EXPECT_EQ(dz::test::entry_names(box.path()), std::set<std::string>{"downloads_state.json"});
}

}  // namespace
