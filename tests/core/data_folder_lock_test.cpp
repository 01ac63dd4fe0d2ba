#include "store/data_folder_lock.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "support/files.h"
#include "support/sandbox.h"

namespace dz {
namespace {

// flock(2) locks belong to an open file, so a second try_lock in this process stands for a second
// program: it opens the file anew and meets the first one's lock.
TEST(DataFolderLockTest, OneHolderAtATimeWhichASecondStartCanFind) {
  test::Sandbox box;
  auto first = DataFolderLock::try_lock(box.path());
  ASSERT_TRUE(first.lock) << first.error;
  ASSERT_TRUE(first.lock->record_holder(":1.42"));

  const auto second = DataFolderLock::try_lock(box.path());
  EXPECT_FALSE(second.lock);
  EXPECT_TRUE(second.held_elsewhere);
  EXPECT_EQ(second.error, "");
  const auto holder = read_data_folder_holder(box.path());
  ASSERT_TRUE(holder);
  EXPECT_EQ(holder->pid, static_cast<long>(::getpid()));
  EXPECT_EQ(holder->activation_address, ":1.42");

  // A holder that records again (a shorter address) leaves no trace of the old text.
  ASSERT_TRUE(first.lock->record_holder(""));
  EXPECT_EQ(read_data_folder_holder(box.path())->activation_address, "");

  first.lock.reset();  // the holder ends: the kernel drops its lock
  const auto third = DataFolderLock::try_lock(box.path());
  EXPECT_TRUE(third.lock);
  EXPECT_FALSE(third.held_elsewhere);
}

TEST(DataFolderLockTest, OtherFoldersAreNotHeld) {
  test::Sandbox box;
  std::filesystem::create_directories(box / "a");
  std::filesystem::create_directories(box / "b");
  const auto a = DataFolderLock::try_lock(box / "a");
  const auto b = DataFolderLock::try_lock(box / "b");
  EXPECT_TRUE(a.lock);
  EXPECT_TRUE(b.lock);
}

TEST(DataFolderLockTest, AFolderWithoutALockFileNamesTheCauseAndIsNotHeld) {
  test::Sandbox box;
  test::write_file(box / "file", "a file where the folder should be");
  const auto attempt = DataFolderLock::try_lock(box / "file");
  EXPECT_FALSE(attempt.lock);
  EXPECT_FALSE(attempt.held_elsewhere);
  EXPECT_EQ(attempt.error,
            "Failed to open " + (box / "file" / "instance.lock").string() + ": Not a directory");
  EXPECT_FALSE(read_data_folder_holder(box / "file"));
}

TEST(DataFolderLockTest, HalfWrittenHolderTextHasNoAddressYet) {
  test::Sandbox box;
  struct Case {
    std::string text;
    std::string address;
    bool recorded;  // an empty address then means the holder has none
  };
  const Case cases[] = {{"", "", false},
                        {"12", "", false},
                        {"12\n", "", false},
                        {"12\n:1.7", "", false},
                        {"12\n:1.7\n", ":1.7", true},
                        {"12\n\n", "", true}};
  for (const auto& c : cases) {
    test::write_file(box / "instance.lock", c.text);
    const auto holder = read_data_folder_holder(box.path());
    ASSERT_TRUE(holder) << c.text;
    EXPECT_EQ(holder->activation_address, c.address) << c.text;
    EXPECT_EQ(holder->recorded, c.recorded) << c.text;
  }
}

}  // namespace
}  // namespace dz
