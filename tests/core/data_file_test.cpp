/*
 * Checks that open_data_file and read_data_file accept regular files, and links to them, up to
 * dz::kMaxDataFileBytes. Each result carries the opened file or text together with a refusal
 * string. A missing path or a folder is refused with an empty refusal. An oversized file or a
 * device is refused with a reason.
 */
#include "store/data_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "support/files.h"
#include "support/sandbox.h"

namespace {

namespace fs = std::filesystem;

// Opening only: nothing here reads a device or a huge file, so no case can hang or fill memory
// (loading such files through the manager is tested in a watched child process).
TEST(OpenDataFile, OpensRegularFilesWithinTheBoundAndRefusesTheRestWithTheReason) {
  dz::test::Sandbox box;
  // make runs only when the loop reaches its case, so the link case relies on a.json written by
  // the case before it; the order of cases matters.
  struct Case {
    const char* name;
    std::function<fs::path()> make;
    bool opened;
    std::string refusal;
  };
  const Case cases[] = {
      {"a regular file",
       [&] {
         dz::test::write_file(box / "a.json", "[]");
         return box / "a.json";
       },
       true, ""},
      {"a link to a regular file",
       [&] {
         fs::create_symlink(box / "a.json", box / "link.json");
         return box / "link.json";
       },
       true, ""},
      {"exactly the bound (sparse)",
       [&] {
         dz::test::write_file(box / "edge.json", "");
         // resize_file makes a sparse file of exactly the bound without writing its bytes, and the
         // case shows the bound itself is still accepted.
         fs::resize_file(box / "edge.json", dz::kMaxDataFileBytes);
         return box / "edge.json";
       },
       true, ""},
      {"one byte over the bound (sparse)",
       [&] {
         dz::test::write_file(box / "huge.json", "");
         fs::resize_file(box / "huge.json", dz::kMaxDataFileBytes + 1);
         return box / "huge.json";
       },
       false, "larger than 1024 MiB"},
      {"missing", [&] { return box / "missing.json"; }, false, ""},
      {"a folder",
       [&] {
         // A folder gets no refusal text, like a missing path; only the oversized file and the
         // device carry a reason.
         fs::create_directory(box / "folder.json");
         return box / "folder.json";
       },
       false, ""},
      {"a character device", [] { return fs::path("/dev/zero"); }, false, "not a regular file"},
  };
  for (const Case& c : cases) {
    // opened.file converts to bool, which tells whether a file was opened; refusal is compared
    // even when it is empty.
    const dz::OpenedDataFile opened = dz::open_data_file(c.make());
    EXPECT_EQ(static_cast<bool>(opened.file), c.opened) << c.name;
    EXPECT_EQ(opened.refusal, c.refusal) << c.name;
  }
}

TEST(ReadDataFile, ReadsTheWholeFileAndPassesOverOneThatCannotBeRead) {
  dz::test::Sandbox box;
  // The text is not valid JSON, so an exact match shows the read returns the bytes without parsing
  // them.
  std::string bytes(70000, 'x');
  bytes[0] = '[';
  dz::test::write_file(box / "list.json", bytes);
  const dz::DataFileText read = dz::read_data_file(box / "list.json");
  ASSERT_TRUE(read.text);
  EXPECT_EQ(*read.text, bytes);
  EXPECT_EQ(read.refusal, "");

  dz::test::write_file(box / "empty.json", "");
  // An empty file yields a present, empty text, not an absent one.
  EXPECT_EQ(dz::read_data_file(box / "empty.json").text, std::string());

  const dz::DataFileText missing = dz::read_data_file(box / "missing.json");
  EXPECT_FALSE(missing.text);
  EXPECT_EQ(missing.refusal, "");

  // /dev/zero never ends if read, so it must be refused before any byte is read.
  const dz::DataFileText device = dz::read_data_file("/dev/zero");
  EXPECT_FALSE(device.text);
  EXPECT_EQ(device.refusal, "not a regular file");
}

}  // namespace
