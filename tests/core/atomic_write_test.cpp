/*
 * Checks the atomic file writer in store/atomic_write.h against real files in a per-test sandbox
 * folder. One group covers how the temporary name is formed. The others cover replacing or
 * creating the target, the owner-only modes of files and folders it makes, cleanup after a failed
 * rename, creating missing folders, writing content given as many pieces, and keeping the old
 * content under a temporary name that remove_stale_temporaries later removes.
 */
#include "store/atomic_write.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "support/files.h"
#include "support/sandbox.h"

namespace {

using dz::test::entry_names;
using dz::test::read_file;
using dz::test::write_file;

TEST(TemporaryPathFor, ReplacesTheExtensionWithTmpAndAUuid) {
  const std::string state = dz::temporary_path_for("/d/downloads_state.json").string();
  EXPECT_EQ(state.rfind("/d/downloads_state.tmp.", 0), 0u) << state;
  // The suffix after ".tmp." is 36 characters, the length of a UUID in its hyphenated text form.
  EXPECT_EQ(state.size(), std::string("/d/downloads_state.tmp.").size() + 36);

  // A name with no extension gets ".tmp." appended rather than replacing anything.
  const std::string bare = dz::temporary_path_for("/d/settings").string();
  EXPECT_EQ(bare.rfind("/d/settings.tmp.", 0), 0u) << bare;
  // Two calls for the same target give different names, so the suffix is fresh on each call.
  EXPECT_NE(dz::temporary_path_for("/d/a.json"), dz::temporary_path_for("/d/a.json"));
}

TEST(AtomicWrite, ReplacesTheTargetAndLeavesNoTemporaryFile) {
  dz::test::Sandbox box;
  const auto target = box / "downloads_state.json";
  // The old content is longer than the new, so a leftover tail would show if the target were
  // overwritten in place instead of replaced.
  write_file(target, "old content that is longer");

  ASSERT_TRUE(dz::atomic_write(target, "[]").ok());
  EXPECT_EQ(read_file(target), "[]");
  // The sandbox holds only the target afterwards, so the temporary file was renamed onto it rather
  // than left beside it.
  EXPECT_EQ(entry_names(box.path()), std::set<std::string>{"downloads_state.json"});

  // Empty content is still a write: it creates an empty file where none existed.
  ASSERT_TRUE(dz::atomic_write(box / "new.json", "").ok());
  EXPECT_EQ(read_file(box / "new.json"), "");
}

TEST(AtomicWrite, TheFileIsItsOwnersAloneAndAnExistingOneIsTightened) {
  // With no umask to narrow it, the mode is the one the file was created with.
  const mode_t saved_umask = ::umask(0);
  dz::test::Sandbox box;
  ASSERT_TRUE(dz::atomic_write(box / "settings.json", "{}").ok());
  EXPECT_EQ(dz::test::mode_text(box / "settings.json"), "600");

  write_file(box / "downloads_state.json", "[]");
  // The file starts group- and world-readable, and the write must narrow it to 600.
  std::filesystem::permissions(box / "downloads_state.json", std::filesystem::perms(0644));
  ASSERT_TRUE(dz::atomic_write(box / "downloads_state.json", "[ ]").ok());
  EXPECT_EQ(dz::test::mode_text(box / "downloads_state.json"), "600");

  // A folder made for the write is the owner's alone too.
  ASSERT_TRUE(dz::atomic_write(box / "made" / "settings.json", "{}").ok());
  EXPECT_EQ(dz::test::mode_text(box / "made"), "700");
  ::umask(saved_umask);
}

TEST(AtomicWrite, FailedRenameRemovesTheTemporaryFileAndKeepsTheTarget) {
  dz::test::Sandbox box;
  // A folder that is not empty cannot be replaced by a file.
  const auto target = box / "downloads_state.json";
  // The target path is a folder that holds a file, so the final rename over it has to fail.
  std::filesystem::create_directory(target);
  write_file(target / "inside", "x");

  const auto result = dz::atomic_write(target, "[]");
  ASSERT_FALSE(result.ok());
  EXPECT_NE(result.error().find("rename"), std::string::npos) << result.error();
  // The temporary file is gone after the failure and only the folder is left.
  EXPECT_EQ(entry_names(box.path()), std::set<std::string>{"downloads_state.json"});
  EXPECT_EQ(read_file(target / "inside"), "x");
}

TEST(AtomicWrite, AMissingFolderIsMadeAndOneThatCannotBeIsTheErrorNamed) {
  dz::test::Sandbox box;
  ASSERT_TRUE(dz::atomic_write(box / "missing" / "deeper" / "settings.json", "{}").ok());
  EXPECT_EQ(read_file(box / "missing" / "deeper" / "settings.json"), "{}");

  // A folder that is a link to nowhere (a drive no longer there): the write names the folder
  // and why it cannot be made, not the temporary file.
  std::filesystem::create_directory_symlink(box / "unmounted" / "drive", box / "link");
  const auto result = dz::atomic_write(box / "link" / "settings.json", "{}");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "Failed to create folder " + (box / "link").string() + ": File exists");
  // Nothing was created through the link or beside it, and no temporary file was left in the
  // sandbox.
  EXPECT_EQ(entry_names(box.path()), (std::set<std::string>{"missing", "link"}));
}

TEST(AtomicWrite, PiecesBeyondOneSystemCallArrivePastEmptyOnesInOrder) {
  dz::test::Sandbox box;
  // More pieces than one writev takes, empty ones among them.
  std::vector<std::string> texts;
  std::string expected;
  for (int i = 0; i < 5000; ++i) {
    // Every seventh index, zero included, gives an empty piece, 715 of the 5000 in all.
    texts.push_back(i % 7 == 0 ? std::string() : std::to_string(i) + ",");
    expected += texts.back();
  }
  // The views point into texts, which has to outlive the write.
  const std::vector<std::string_view> pieces(texts.begin(), texts.end());

  ASSERT_TRUE(dz::atomic_write(box / "pieces.json", pieces).ok());
  EXPECT_EQ(read_file(box / "pieces.json"), expected);
}

TEST(AtomicWrite, KeepingTheOldContentLeavesItUnderATemporaryNameOfTheTarget) {
  dz::test::Sandbox box;
  const auto target = box / "downloads_state.json";
  const std::vector<std::string_view> first = {"[", "1", "]"};
  auto kept = dz::atomic_write_keeping_old(target, first, true);
  ASSERT_TRUE(kept.ok()) << kept.error();
  // On the first write there is no old content, so the returned path is empty.
  EXPECT_TRUE(kept->empty()) << "there was nothing to keep";

  const std::vector<std::string_view> second = {"[2]"};
  kept = dz::atomic_write_keeping_old(target, second, true);
  ASSERT_TRUE(kept.ok()) << kept.error();
  EXPECT_EQ(read_file(target), "[2]");
  // The returned path is a temporary name of the target, and it holds the first content, "[1]".
  EXPECT_TRUE(dz::is_temporary_name_of(target, kept->filename().string())) << *kept;
  EXPECT_EQ(read_file(*kept), "[1]");

  dz::remove_stale_temporaries(target);  // what a start-up does with one left behind
  // The start-up cleanup removed the kept file, leaving only the target.
  EXPECT_EQ(entry_names(box.path()), std::set<std::string>{"downloads_state.json"});
}

}  // namespace
