/*
 * Checks the file command bodies (opening a download's file or folder, picking a folder, computing
 * a checksum) against a sandboxed manager and a FakePlatform that records each desktop call and
 * answers as scripted. Most cases put a single download "a" at a chosen path, install a fresh
 * FakePlatform in the context, run the body and compare both the answer text and the recorded
 * calls. That a call never happened matters as much as its answer: errors found before reaching
 * the desktop must leave the call list empty.
 */
#include "commands/file_commands.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "command_runner.h"
#include "fake_platform.h"
#include "support/files.h"
#include "support/manager_access.h"
#include "support/sandbox_views.h"
#include "support/watchdog.h"

namespace {

namespace fs = std::filesystem;
using dz::DownloadStatus;
using dz::test::run_body;
using nlohmann::json;
using Call = dz::test::FakePlatform::Call;
using Calls = std::vector<Call>;

class FileCommands : public ::testing::Test {
 protected:
  // dl is created up front, so missing-folder cases must use paths elsewhere in the box.
  FileCommands() {
    context_.manager = sandbox_.manager;
    context_.platform = &platform_;
    folder_ = sandbox_.box / "dl";
    fs::create_directories(folder_);
  }

  // A Paused download "a" targeting `path`.
  void target(const fs::path& path) {
    // set_list replaces the whole list, so each case starts from this one item, marked as having
    // created its file.
    auto item = sandbox_.item("a", DownloadStatus::Paused);
    item.save_path = path.string();
    item.file_created = true;
    sandbox_.set_list({item});
  }
  std::string run(dz::CommandBody body, std::string_view name, const std::string& args) {
    return run_body(body, context_, name, args);
  }

  dz::test::ManagerSandbox sandbox_;
  dz::test::FakePlatform platform_;
  dz::CommandContext context_;
  fs::path folder_;
};

// Existence and the id are checked before the desktop is asked, so only the opened and
// failing-service cases record a call; a service failure keeps its text behind the "Failed to open
// file: " prefix.
TEST_F(FileCommands, OpenDownloadFileOpensAnExistingFileOnly) {
  const fs::path file = folder_ / "a.iso";
  struct Case {
    const char* name;
    const char* id;
    bool file_exists;
    std::optional<std::string> platform_error;
    std::string answer;
    Calls calls;
  };
  const Case cases[] = {
      {"opened", "a", true, std::nullopt, "true", {{"open_file", file.string(), ""}}},
      {"unknown id", "b", true, std::nullopt, "error: Download not found", {}},
      {"file gone", "a", false, std::nullopt, "error: File does not exist on disk", {}},
      {"service fails",
       "a",
       true,
       "no application for type",
       "error: Failed to open file: no application for type",
       {{"open_file", file.string(), ""}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh platform per case, so calls() holds only this case's calls.
    dz::test::FakePlatform platform;
    platform.fail_with(c.platform_error);
    context_.platform = &platform;
    // The file is removed first so its presence matches the case, whatever an earlier case left.
    fs::remove(file);
    if (c.file_exists) dz::test::write_file(file, "iso");
    target(file);
    EXPECT_EQ(
        run(dz::commands::open_download_file, "open_download_file", json{{"id", c.id}}.dump()),
        c.answer);
    EXPECT_EQ(platform.calls(), c.calls);
  }
}

// Only the download's own regular file goes to an application: a FIFO could block it, a link
// could lead anywhere, and another file at the path is not the download's.
TEST_F(FileCommands, OpenDownloadFileOpensOnlyTheDownloadsOwnRegularFile) {
  enum class Target { Fifo, Link, NeverItsFile };
  const struct {
    Target target;
    std::string answer;
  } cases[] = {
      {Target::Fifo, "error: Failed to open file: Not a regular file"},
      {Target::Link, "error: Failed to open file: Not a regular file"},
      {Target::NeverItsFile,
       "error: Failed to open file: The file at the download's path is not the one it "
       "downloaded"},
  };
  dz::test::write_file(folder_ / "secret", "not the download's");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    // Each case gets its own path, target-0 to target-2 from its index, so a FIFO or link made by
    // one case cannot meet the next.
    const fs::path file = folder_ / ("target-" + std::to_string(&c - cases));
    target(file);
    if (c.target == Target::Fifo) {
      ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    }
    // The link points at a regular file, so only the check on the path itself can refuse it.
    if (c.target == Target::Link) fs::create_symlink(folder_ / "secret", file);
    if (c.target == Target::NeverItsFile) {
      dz::test::write_file(file, "someone else's");
      // Clearing file_created after target set it means any file now at the path was not written
      // by the download.
      dz::test::write_list(*sandbox_.manager, [](std::vector<dz::DownloadItem>& list) {
        list.front().file_created = false;
      });
    }
    dz::test::FakePlatform platform;
    context_.platform = &platform;
    // Opening a FIFO with no writer can block, so the body runs through run_guarded, labelled with
    // the path.
    dz::test::run_guarded("opening " + file.string(), [&] {
      EXPECT_EQ(run(dz::commands::open_download_file, "open_download_file", R"({"id":"a"})"),
                c.answer);
    });
    // None of these cases may reach the desktop.
    EXPECT_EQ(platform.calls(), Calls{});
  }
}

// An existing file is revealed selected; a missing file falls back to opening its parent folder; a
// missing folder or a parent that is a regular file fails with the system's error text before any
// desktop call.
TEST_F(FileCommands, OpenDownloadFolderRevealsTheFileOrOpensItsFolder) {
  const fs::path file = folder_ / "a.iso";
  dz::test::write_file(sandbox_.box / "plain", "x");
  struct Case {
    const char* name;
    fs::path save_path;
    bool file_exists;
    std::optional<std::string> platform_error;
    std::string answer;
    Calls calls;
  };
  const Case cases[] = {
      {"file shown selected",
       file,
       true,
       std::nullopt,
       "true",
       {{"reveal_file", file.string(), ""}}},
      {"missing file: its folder",
       file,
       false,
       std::nullopt,
       "true",
       {{"open_folder", folder_.string(), ""}}},
      {"missing folder",
       sandbox_.box / "gone" / "a.iso",
       false,
       std::nullopt,
       "error: Failed to open folder: No such file or directory",
       {}},
      {"parent is a file",
       sandbox_.box / "plain" / "a.iso",
       false,
       std::nullopt,
       "error: Failed to open folder: Not a directory",
       {}},
      {"file manager fails",
       file,
       true,
       "no file manager",
       "error: Failed to open folder: no file manager",
       {{"reveal_file", file.string(), ""}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dz::test::FakePlatform platform;
    platform.fail_with(c.platform_error);
    context_.platform = &platform;
    fs::remove(file);
    if (c.file_exists) dz::test::write_file(file, "iso");
    target(c.save_path);
    EXPECT_EQ(run(dz::commands::open_download_folder, "open_download_folder", R"({"id":"a"})"),
              c.answer);
    EXPECT_EQ(platform.calls(), c.calls);
  }
  // An unknown id fails before any path is looked at.
  EXPECT_EQ(run(dz::commands::open_download_folder, "open_download_folder", R"({"id":"z"})"),
            "error: Download not found");
}

// With no platform both open commands fail with "no display" behind their usual prefixes, while
// the folder picker answers null, as if cancelled.
TEST_F(FileCommands, WithoutAPlatformTheDesktopIsUnavailable) {
  const fs::path file = folder_ / "a.iso";
  dz::test::write_file(file, "iso");
  target(file);
  context_.platform = nullptr;
  EXPECT_EQ(run(dz::commands::open_download_file, "open_download_file", R"({"id":"a"})"),
            "error: Failed to open file: no display");
  EXPECT_EQ(run(dz::commands::open_download_folder, "open_download_folder", R"({"id":"a"})"),
            "error: Failed to open folder: no display");
  EXPECT_EQ(run(dz::commands::select_folder, "select_folder", "{}"), "null");
}

// The title is always the same; an absent, null or nonexistent defaultPath is offered as "", and
// only an existing folder is passed on. The choice comes back as a JSON string with its non-ASCII
// bytes as they are, or null when nothing is chosen.
TEST_F(FileCommands, SelectFolderOffersAnExistingInitialFolderAndAnswersTheChoice) {
  struct Case {
    std::string args;
    std::optional<std::string> chosen;
    std::string initial;
    std::string answer;
  };
  const Case cases[] = {
      {"{}", std::nullopt, "", "null"},
      {R"({"defaultPath":null})", "/home/u/Vid\xC3\xA9os", "", "\"/home/u/Vid\xC3\xA9os\""},
      {json{{"defaultPath", folder_.string()}}.dump(), "/x", folder_.string(), "\"/x\""},
      {json{{"defaultPath", (folder_ / "none").string()}}.dump(), std::nullopt, "", "null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    dz::test::FakePlatform platform;
    platform.choose(c.chosen);
    context_.platform = &platform;
    EXPECT_EQ(run(dz::commands::select_folder, "select_folder", c.args), c.answer);
    EXPECT_EQ(platform.calls(),
              (Calls{{"select_folder", c.initial, "Select Download Destination Folder"}}));
  }
}

TEST_F(FileCommands, CalculateChecksumAnswersTheDigestText) {
  const fs::path file = folder_ / "abc";
  dz::test::write_file(file, "abc");
  auto item = sandbox_.item("a", DownloadStatus::Completed);
  item.save_path = file.string();
  item.file_created = true;
  sandbox_.set_list({item});
  // The algorithm name matches regardless of case, and the answer is the hex digest as a JSON
  // string.
  EXPECT_EQ(run(dz::commands::calculate_checksum, "calculate_checksum",
                R"({"id":"a","algorithm":"MD5"})"),
            "\"900150983cd24fb0d6963f7d28e17f72\"");
  // Id "b" does not exist, yet the error is about the algorithm, so the name is checked before the
  // download is looked up.
  EXPECT_EQ(run(dz::commands::calculate_checksum, "calculate_checksum",
                R"({"id":"b","algorithm":"sha 256"})"),
            "error: Unsupported algorithm 'sha 256': only 'sha256' and 'md5' are supported");
  // The computed digest is also stored on the item and saved.
  EXPECT_EQ(sandbox_.saved().front().checksum_md5, "900150983cd24fb0d6963f7d28e17f72");
}

}  // namespace
