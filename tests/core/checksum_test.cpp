/*
 * Checks calculate_checksum on the download manager, which hashes a completed download's file with
 * SHA-256 or MD5 and stores the digest in the item. A fixture sets up three items, two of them
 * naming one small file, and each test starts from that list. The tests cover accepted spellings
 * of the algorithm name, the order in which errors are reported, a failing read, and the rule that
 * only the download's own regular file is hashed. Each failing case must leave both digest fields
 * empty and save no state.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/files.h"
#include "support/sandbox_views.h"
#include "support/watchdog.h"
#include "transfer/own_file.h"

namespace {

namespace fs = std::filesystem;
using dz::DownloadStatus;
using dz::test::ManagerSandbox;

// The expected digests of the fixture file's three bytes, "abc".
constexpr const char* kAbcSha256 =
    "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
constexpr const char* kAbcMd5 = "900150983cd24fb0d6963f7d28e17f72";

class Checksum : public ::testing::Test {
 protected:
  void SetUp() override {
    file_ = sandbox_.box / "abc.txt";
    dz::test::write_file(file_, "abc");
    auto done = sandbox_.item("done", DownloadStatus::Completed);
    done.save_path = file_.string();
    done.file_created = true;
    auto paused = sandbox_.item("paused", DownloadStatus::Paused);
    paused.save_path = file_.string();
    // "done" owns the file, "paused" names the same path without being completed, and "gone" is a
    // completed item whose path the tests expect to hold no file.
    sandbox_.set_list({done, paused, sandbox_.item("gone", DownloadStatus::Completed)});
  }

  ManagerSandbox sandbox_;
  std::filesystem::path file_;
};

// The upper-case names are accepted, and each digest lands in its own field of the item and of the
// saved state.
TEST_F(Checksum, StoresEachDigestInItsOwnFieldAndSaves) {
  auto sha = sandbox_.manager->calculate_checksum("done", "SHA256");
  ASSERT_TRUE(sha) << sha.error();
  EXPECT_EQ(*sha, kAbcSha256);
  auto md5 = sandbox_.manager->calculate_checksum("done", "MD5");
  ASSERT_TRUE(md5) << md5.error();
  EXPECT_EQ(*md5, kAbcMd5);

  const auto item = sandbox_.manager->downloads().front();
  EXPECT_EQ(item.checksum_sha256, kAbcSha256);
  EXPECT_EQ(item.checksum_md5, kAbcMd5);
  EXPECT_EQ(sandbox_.saved().front().checksum_sha256, kAbcSha256);
  EXPECT_EQ(sandbox_.saved().front().checksum_md5, kAbcMd5);
  EXPECT_EQ(dz::test::take_triggers(sandbox_), 0u);
}

TEST_F(Checksum, ALaterDigestReplacesTheEarlierOne) {
  // The hyphenated and mixed-case spellings are accepted as well.
  ASSERT_TRUE(sandbox_.manager->calculate_checksum("done", "sha-256"));
  // Emptying the file changes its content, so the second call must overwrite the stored SHA-256
  // with the value for empty content.
  dz::test::write_file(file_, "");
  auto again = sandbox_.manager->calculate_checksum("done", "Sha-256");
  ASSERT_TRUE(again);
  EXPECT_EQ(sandbox_.manager->downloads().front().checksum_sha256,
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST_F(Checksum, ErrorsComeInTheirOrderAndChangeNothing) {
  struct Case {
    const char* id;
    const char* algorithm;
    std::string error;
  };
  // The first two cases show that the algorithm is checked before the id and that spaces are not
  // trimmed. The later ones show that ids are matched by exact case and that the status is checked
  // before the file on disk.
  const Case cases[] = {
      {"nobody", "sha_256",
       "Unsupported algorithm 'sha_256': only 'sha256' and 'md5' are supported"},
      {"done", " md5", "Unsupported algorithm ' md5': only 'sha256' and 'md5' are supported"},
      {"nobody", "md5", "Download not found"},
      {"DONE", "md5", "Download not found"},
      {"paused", "md5", "Checksum can only be calculated for completed downloads"},
      {"gone", "md5", "Downloaded file does not exist on disk"},
  };
  for (const auto& c : cases) {
    auto result = sandbox_.manager->calculate_checksum(c.id, c.algorithm);
    ASSERT_FALSE(result) << c.id;
    EXPECT_EQ(result.error(), c.error);
  }
  // No failing call saved state or set a digest on any item.
  EXPECT_FALSE(sandbox_.state_saved());
  for (const auto& item : sandbox_.manager->downloads()) {
    EXPECT_EQ(item.checksum_md5, std::nullopt);
    EXPECT_EQ(item.checksum_sha256, std::nullopt);
  }
}

TEST_F(Checksum, UnreadableTargetFailsWithTheReadError) {
  // A regular file whose first read fails: this process's memory, unmapped at address 0.
  auto memory = sandbox_.item("memory", DownloadStatus::Completed);
  memory.save_path = "/proc/self/mem";
  memory.file_created = true;
  // The list now holds only this item, replacing the fixture's three.
  sandbox_.set_list({memory});
  auto result = sandbox_.manager->calculate_checksum("memory", "md5");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Read error: Input/output error");
  EXPECT_FALSE(sandbox_.state_saved());
}

// A FIFO would block the read for ever and a link to /dev/zero would never end; a link to another
// file, or another file at the path, would give a digest of bytes the download never fetched.
TEST_F(Checksum, OnlyTheDownloadsOwnRegularFileIsHashed) {
  enum class Target { Fifo, LinkToADevice, LinkToAFile, Folder, ReplacedFile, NeverItsFile };
  struct Case {
    const char* name;
    Target target;
    std::string error;
  };
  // A link is rejected even when it points at a regular file, so the path is not followed to what
  // a link names.
  const std::string not_regular = "Failed to open file: Not a regular file";
  const std::string not_own = "The file at the download's path is not the one it downloaded";
  const Case cases[] = {
      {"a FIFO", Target::Fifo, not_regular},
      {"a link to /dev/zero", Target::LinkToADevice, not_regular},
      {"a link to another file", Target::LinkToAFile, not_regular},
      {"a folder", Target::Folder, not_regular},
      {"another file where its own was", Target::ReplacedFile, not_own},
      {"a file it did not create", Target::NeverItsFile, not_own},
  };
  dz::test::write_file(sandbox_.box / "secret", "not the download's");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own path, numbered by the case's position in the array.
    const fs::path path = sandbox_.box / ("target-" + std::to_string(&c - cases));
    auto item = sandbox_.item("x", DownloadStatus::Completed);
    item.save_path = path.string();
    item.file_created = true;
    switch (c.target) {
      case Target::Fifo:
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        break;
      case Target::LinkToADevice:
        fs::create_symlink("/dev/zero", path);
        break;
      case Target::LinkToAFile:
        fs::create_symlink(sandbox_.box / "secret", path);
        break;
      case Target::Folder:
        fs::create_directory(path);
        break;
      case Target::ReplacedFile:
        dz::test::write_file(path, "its own bytes");
        // The identity is taken from the first file; removing it and writing another file at the
        // same path gives a file whose identity no longer matches.
        item.file_identity = dz::find_regular_file(path.string())->identity;
        fs::remove(path);
        dz::test::write_file(path, "another download's bytes");
        break;
      case Target::NeverItsFile:
        dz::test::write_file(path, "someone else's");
        // Clearing file_created means the download never made the file, so it is not its own even
        // though the file is regular.
        item.file_created = false;
        break;
    }
    sandbox_.set_list({item});
    dz::test::run_guarded(std::string("the checksum of ") + c.name, [&] {
      for (const char* algorithm : {"sha256", "md5"}) {
        auto result = sandbox_.manager->calculate_checksum("x", algorithm);
        ASSERT_FALSE(result) << algorithm;
        EXPECT_EQ(result.error(), c.error);
      }
    });
    const auto now = sandbox_.manager->downloads().front();
    EXPECT_EQ(now.checksum_sha256, std::nullopt);
    EXPECT_EQ(now.checksum_md5, std::nullopt);
    // The case made no change to the item and saved no state for either algorithm.
    EXPECT_FALSE(sandbox_.state_saved());
  }
}

}  // namespace
