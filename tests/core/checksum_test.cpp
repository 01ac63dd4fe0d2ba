#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/files.h"
#include "support/sandbox_views.h"

namespace {

using dz::DownloadStatus;
using dz::test::ManagerSandbox;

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
    auto paused = sandbox_.item("paused", DownloadStatus::Paused);
    paused.save_path = file_.string();
    sandbox_.set_list({done, paused, sandbox_.item("gone", DownloadStatus::Completed)});
  }

  ManagerSandbox sandbox_;
  std::filesystem::path file_;
};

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
  ASSERT_TRUE(sandbox_.manager->calculate_checksum("done", "sha-256"));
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
  EXPECT_FALSE(sandbox_.state_saved());
  for (const auto& item : sandbox_.manager->downloads()) {
    EXPECT_EQ(item.checksum_md5, std::nullopt);
    EXPECT_EQ(item.checksum_sha256, std::nullopt);
  }
}

TEST_F(Checksum, UnreadableTargetFailsWithTheReadError) {
  auto dir = sandbox_.item("dir", DownloadStatus::Completed);
  dir.save_path = sandbox_.box.path().string();
  sandbox_.set_list({dir});
  auto result = sandbox_.manager->calculate_checksum("dir", "md5");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Read error: Is a directory");
  EXPECT_FALSE(sandbox_.state_saved());
}

}  // namespace
