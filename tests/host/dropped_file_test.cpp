#include "host/dropped_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "support/sandbox.h"

namespace dz {
namespace {

// A link list past 4 MiB: 6 lines of 900,000 characters, each a link to its own number.
std::string long_link_list() {
  std::string text;
  for (int line = 1; line <= 6; ++line) {
    const std::string head = "https://127.0.0.1/" + std::to_string(line) + "?pad=";
    text += head + std::string(900'000 - head.size(), 'p') + "\n";
  }
  return text;
}

TEST(DroppedFileTest, RegularFilesAreReadWhole) {
  test::Sandbox box;
  const std::string cases[] = {"", "one line without a break", long_link_list()};
  for (const std::string& text : cases) {
    std::ofstream(box / "list.txt", std::ios::binary | std::ios::trunc) << text;
    const auto read = read_dropped_file(box / "list.txt");
    ASSERT_TRUE(read) << text.size();
    EXPECT_EQ(read->size(), text.size());
    EXPECT_TRUE(*read == text) << text.size();
  }
  // Through a link to it, too.
  std::filesystem::create_symlink(box / "list.txt", box / "link.txt");
  EXPECT_EQ(read_dropped_file(box / "link.txt").value_or("").size(), cases[2].size());
}

TEST(DroppedFileTest, WhatIsNotARegularFileIsNotRead) {
  test::Sandbox box;
  // A FIFO with no writer would keep an ordinary open waiting forever; a device may never end.
  ASSERT_EQ(::mkfifo((box / "fifo").c_str(), 0600), 0);
  std::filesystem::create_symlink(box / "fifo", box / "link-to-fifo");
  std::filesystem::create_directory(box / "folder");
  const std::filesystem::path cases[] = {box / "fifo", box / "link-to-fifo", "/dev/zero",
                                         box / "folder", box / "missing"};
  for (const auto& path : cases) EXPECT_FALSE(read_dropped_file(path)) << path;
}

}  // namespace
}  // namespace dz
