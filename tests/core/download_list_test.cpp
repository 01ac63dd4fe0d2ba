/*
 * Tests the download list store. It checks that target_key agrees with same_target, and that a
 * ListIndex keeps its reservations and id lookups in step with a plain vector through rebuild,
 * added, renamed and moved. It then checks that DownloadList finds downloads by id, and how it
 * saves: save() writes at once, save_soon() waits for the deferral delay given at construction,
 * and flush() or destruction writes whatever was deferred. Written files are compared with
 * state_file_text of copy(), and inode_of tells a fresh write from a file that was left in place.
 */
#include "store/download_list.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "naming/file_names.h"
#include "store/atomic_write.h"
#include "store/state_file_text.h"
#include "support/files.h"
#include "support/manager_access.h"
#include "support/sandbox.h"

namespace {

using dz::DownloadItem;
using dz::DownloadStatus;

// A zero deferral delay, for lists that are saved only through save() or not at all.
constexpr std::chrono::steady_clock::duration kNoDeferral{0};

// The test checks only that the two functions agree, not which pairs match. The cases cover dot
// segments, doubled and trailing slashes, letter case, relative forms, different names and a few
// byte-level near misses.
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
    // Equal keys must give the same answer as same_target, so an index can compare keys instead of
    // comparing paths pairwise.
    EXPECT_EQ(dz::target_key(c.a) == dz::target_key(c.b), dz::same_target(c.a, c.b))
        << c.a << " | " << c.b;
  }
}

// Only id, save_path and status are set; every other field keeps its default, so two items built
// alike have the same state text.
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
  // rebuild scans the whole vector; after that the index is told only about specific changes
  // through added, renamed and moved.
  index.rebuild(items);
  // Letter case is ignored here: "/dl/A.bin" collides with a's "/dl/a.bin", and a Paused download
  // reserves its name.
  EXPECT_TRUE(index.reserved(items, "/dl/A.bin"));
  EXPECT_FALSE(index.reserved(items, "/dl/b.bin")) << "a Completed download holds no name";
  // The optional third argument leaves one download out, so a download checking its own name does
  // not collide with itself.
  EXPECT_FALSE(index.reserved(items, "/dl/a.bin", &items[0])) << "nor does the one left out";

  // Status is read from the vector at query time, so a status change needs no call on the index.
  items[1].status = DownloadStatus::Scheduled;  // statuses need no telling
  EXPECT_TRUE(index.reserved(items, "/dl/b.bin"));

  items.push_back(item("c", "/dl/c.bin", DownloadStatus::Queued));
  // added() is called after push_back and picks up the item appended to the vector.
  index.added(items);
  EXPECT_TRUE(index.reserved(items, "/dl/c.bin"));

  items[2].save_path = "/dl/c (1).bin";
  // renamed() is called after save_path has changed; it drops the old key and indexes the new one.
  index.renamed(items[2]);
  EXPECT_TRUE(index.reserved(items, "/dl/c (1).bin"));
  EXPECT_FALSE(index.reserved(items, "/dl/c.bin")) << "the old name is free again";

  // After the erase the index still holds the old positions. reserved and find must check the item
  // found at a position, so "a" no longer reserves and "c" is found at index 1 even before
  // moved().
  items.erase(items.begin());  // positions change; a stale one is never trusted
  EXPECT_FALSE(index.reserved(items, "/dl/a.bin"));
  EXPECT_EQ(index.find(items, "c"), &items[1]);
  // moved() realigns the stored positions after the vector is reordered or shrunk; lookups give
  // the same answers before and after.
  index.moved(items);
  EXPECT_EQ(index.find(items, "c"), &items[1]);
  EXPECT_EQ(index.find(items, "a"), nullptr);
}

TEST(ListIndex, ARepeatedIdReservesForEveryDownloadThatCarriesIt) {
  std::vector<DownloadItem> items = {item("a", "/dl/x.bin", DownloadStatus::Completed),
                                     item("a", "/dl/x.bin", DownloadStatus::Paused)};
  dz::ListIndex index;
  // The Completed first "a" holds no name, but the Paused second one with the same id and path
  // must still reserve it, so the index cannot keep just one entry per id.
  index.rebuild(items);
  EXPECT_TRUE(index.reserved(items, "/dl/x.bin"));
}

// update() and view() find a download through its indexed position; neither a repeated id nor a
// position gone stale may make them reach a download other than the first with the id.
TEST(DownloadListUpdate, ReachesTheFirstDownloadWithTheIdEvenWhenPositionsAreStale) {
  const int owner = 0;
  // Two downloads share id "a". update must change the one at index 0 and leave the one at index 2
  // at zero bytes.
  dz::DownloadList list(&owner, "/nonexistent/state.json",
                        {item("a", "/dl/a1.bin", DownloadStatus::Paused),
                         item("b", "/dl/b.bin", DownloadStatus::Paused),
                         item("a", "/dl/a2.bin", DownloadStatus::Paused)},
                        kNoDeferral);
  EXPECT_TRUE(list.update("a", [](DownloadItem& found) { found.downloaded_bytes = 1; }));
  EXPECT_EQ(list.copy()[0].downloaded_bytes, 1u);
  EXPECT_EQ(list.copy()[2].downloaded_bytes, 0u);

  // Removed behind the index's back: the old positions now point past or at other downloads.
  list.write([](std::vector<DownloadItem>& items) { items.erase(items.begin()); });
  EXPECT_EQ(list.view("b", [](const DownloadItem& found) { return found.save_path; }), "/dl/b.bin");
  // With the first "a" erased, the first download still carrying the id is the former third one.
  EXPECT_EQ(list.view("a", [](const DownloadItem& found) { return found.save_path; }),
            "/dl/a2.bin");
  // An id that no download carries makes update return false.
  EXPECT_FALSE(list.update("gone", [](DownloadItem&) {}));
}

// A list of more than a megabyte leaves its previous file to be removed after the save; it must
// still be gone once the list is, and each save must have written the list as it stood.
TEST(DownloadListSave, ALargeListsSavesWriteItAndLeaveNoOlderFileBehind) {
  dz::test::Sandbox box;
  const auto state = box / "downloads_state.json";
  std::vector<DownloadItem> items;
  // 600 items with 2000-character URLs hold 1,200,000 bytes of URL alone, which is over the
  // megabyte that triggers the deferred removal of the older file.
  for (int i = 0; i < 600; ++i) {
    items.push_back(item("id" + std::to_string(i), "/dl/" + std::to_string(i) + ".bin",
                         DownloadStatus::Paused));
    items.back().url = "https://example.test/" + std::string(2000, 'u');
  }
  {
    const int owner = 0;
    dz::DownloadList list(&owner, state, items, kNoDeferral);
    for (std::uint64_t round = 1; round <= 3; ++round) {
      // Each round sets a new byte count, so the text differs and every save must write.
      list.update("id7", [&](DownloadItem& changed) { changed.downloaded_bytes = round; });
      list.save();
      EXPECT_EQ(dz::test::read_file(state), dz::state_file_text(list.copy())) << round;
    }
  }
  // The list is destroyed at the end of the block above, so any older file left for later removal
  // must be gone by this point.
  EXPECT_EQ(dz::test::entry_names(box.path()), std::set<std::string>{"downloads_state.json"});
}

// The inode of the file at `path` (a write replaces the file, so a new inode means a new write:
// the old file still exists while the new one is made, so the two never share a number).
std::optional<ino_t> inode_of(const std::filesystem::path& path) {
  struct stat info {};
  // A failed stat gives nullopt, so a missing file compares unequal to any inode.
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return info.st_ino;
}

// A save finds the list's text unchanged since the last write: that file stays. Any change, a
// missing file or one that someone else put in its place is written again.
TEST(DownloadListSave, AListWhoseTextIsOnDiskIsNotWrittenAgain) {
  dz::test::Sandbox box;
  const auto state = box / "downloads_state.json";
  const int owner = 0;
  dz::DownloadList list(&owner, state, {item("a", "/dl/a.bin", DownloadStatus::Paused)},
                        kNoDeferral);
  list.save();
  const auto first = inode_of(state);
  ASSERT_TRUE(first);
  // The second save finds the text it wrote last time and leaves the file alone. Setting the byte
  // count to 0, which it already was, keeps the text the same.
  list.save();
  list.update("a", [](DownloadItem& same) { same.downloaded_bytes = 0; });
  list.save();
  EXPECT_EQ(inode_of(state), first) << "nothing changed";

  // Each change runs before its own save, and the changes accumulate. For example, "the order
  // changed" swaps "a" with the "b" added by the case before it.
  const std::vector<std::pair<std::string, std::function<void()>>> reasons = {
      {"a field changed",
       [&] { list.update("a", [](DownloadItem& changed) { changed.downloaded_bytes = 5; }); }},
      {"a download added",
       [&] {
         list.write([](std::vector<DownloadItem>& items) {
           items.push_back(item("b", "/dl/b.bin", DownloadStatus::Queued));
         });
       }},
      {"the order changed",
       [&] {
         list.write([](std::vector<DownloadItem>& items) { std::swap(items[0], items[1]); });
       }},
      {"the file removed", [&] { std::filesystem::remove(state); }},
      {"another file put in its place",
       [&] {
         // The replacement has different text and a new inode, although the list itself has not
         // changed since its last write; the save must still notice it and write again.
         dz::test::write_file(box / "other.json", "[]");
         std::filesystem::rename(box / "other.json", state);
       }},
  };
  for (const auto& [reason, change] : reasons) {
    change();
    const auto before = inode_of(state);
    list.save();
    // A rewrite replaces the file, so its inode changes. In the "removed" case, before is nullopt.
    EXPECT_NE(inode_of(state), before) << reason;
    EXPECT_EQ(dz::test::read_file(state), dz::state_file_text(list.copy())) << reason;
  }
}

// Deferred saves wait for their delay (an hour here), share one write, and are taken along by a
// save(), by flush() and by the end of the list.
TEST(DownloadListSave, DeferredSavesShareTheNextWriteWhateverMakesIt) {
  dz::test::Sandbox box;
  const auto state = box / "downloads_state.json";
  const int owner = 0;
  auto bytes = [](std::uint64_t n) {
    return [n](DownloadItem& changed) { changed.downloaded_bytes = n; };
  };
  {
    dz::DownloadList list(&owner, state, {item("a", "/dl/a.bin", DownloadStatus::Downloading)},
                          std::chrono::hours(1));
    list.update("a", bytes(1));
    list.save_soon();
    list.update("a", bytes(2));
    list.save_soon();
    // Two save_soon calls inside the delay share one pending write, and neither has happened yet.
    EXPECT_FALSE(std::filesystem::exists(state)) << "written before its delay";
    list.flush();
    EXPECT_EQ(dz::test::read_file(state), dz::state_file_text(list.copy()));

    list.update("a", bytes(3));
    list.save_soon();
    list.save();
    EXPECT_EQ(dz::test::read_file(state), dz::state_file_text(list.copy()));
    const auto written = inode_of(state);
    // The save() above already wrote the deferred change for 3 bytes, so flush finds nothing
    // pending and leaves the inode unchanged.
    list.flush();
    EXPECT_EQ(inode_of(state), written) << "the save took the deferred change along";

    list.update("a", bytes(4));
    list.save_soon();
  }
  // The list is gone by now, so the expected text is built from a fresh item with 4 bytes,
  // matching what destruction wrote.
  EXPECT_EQ(dz::test::read_file(state), dz::state_file_text({[&] {
              auto last = item("a", "/dl/a.bin", DownloadStatus::Downloading);
              last.downloaded_bytes = 4;
              return last;
            }()}))
      << "the end of the list writes what was deferred";
}

TEST(DownloadListSave, DeferredSaveIsWrittenOnceItsDelayHasPassed) {
  dz::test::Sandbox box;
  const auto state = box / "downloads_state.json";
  const int owner = 0;
  // A 1 ms delay lets the deferred write happen on its own, with no flush.
  dz::DownloadList list(&owner, state, {item("a", "/dl/a.bin", DownloadStatus::Downloading)},
                        std::chrono::milliseconds(1));
  for (std::uint64_t round = 1; round <= 3; ++round) {
    list.update("a", [&](DownloadItem& changed) { changed.downloaded_bytes = round; });
    list.save_soon();
    const std::string expected = dz::state_file_text(list.copy());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Polls for up to 30 seconds for the file to show this round's text, so a slow timer does not
    // fail the test.
    while (!(std::filesystem::exists(state) && dz::test::read_file(state) == expected) &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(dz::test::read_file(state), expected) << round;
  }
}

TEST(DownloadListSave, AWriteShortOfDescriptorsIsMadeAgainWithoutAnotherChange) {
  dz::test::Sandbox box;
  const auto state = box / "downloads_state.json";
  const int owner = 0;
  dz::DownloadList list(&owner, state, {item("a", "/dl/a.bin", DownloadStatus::Downloading)},
                        std::chrono::milliseconds(1));
  std::atomic<int> writes{0};
  // The test access swaps in a writer whose first two calls fail as if out of descriptors; the
  // third goes through atomic_write.
  dz::ManagerTestAccess::set_state_writer(list, [&](const std::filesystem::path& path,
                                                    auto pieces) {
    if (++writes <= 2) {
      return dz::Status(dz::Error{"Failed to create " + path.string() + ": Too many open files"});
    }
    return dz::atomic_write(path, pieces);
  });
  list.save();
  // save() returns after the failed write without creating the file.
  EXPECT_FALSE(std::filesystem::exists(state));

  const std::string expected = dz::state_file_text(list.copy());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!(std::filesystem::exists(state) && dz::test::read_file(state) == expected) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(std::filesystem::exists(state)) << "not written again";
  EXPECT_EQ(dz::test::read_file(state), expected);
  // Exactly three calls: two failures and one success, and no extra write once the text is on
  // disk.
  EXPECT_EQ(writes.load(), 3);
}

}  // namespace
