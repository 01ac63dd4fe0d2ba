/*
 * Tests how DownloadManager sets up and handles its files. create() and with_paths() build a
 * manager, along with a queue trigger, from a data directory and fixed known folders, loading the
 * settings and download list files. The tests check what is logged, printed to standard error, set
 * aside as .bak copies and reported to an on_file_trouble handler. They also cover save_state and
 * save_settings output and failures, removal of stale temporary files, saves that run at once or
 * share one gated write, run numbers, the queue trigger's bound, the cancel and task maps, and the
 * abort on nested manager locks. The DataDirectory fixture gives each test a sandbox for the two
 * data files.
 */
#include "download_manager/download_manager.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "store/atomic_write.h"
#include "store/data_file.h"
#include "store/state_file_text.h"
#include "support/child_watchdog.h"
#include "support/files.h"
#include "support/log_capture.h"
#include "support/manager_access.h"
#include "support/sandbox.h"

namespace {

namespace fs = std::filesystem;
using dz::test::entry_names;
using dz::test::read_file;
using dz::test::write_file;

// One complete download record in the state file's field layout. On its own it is an object, not a
// list, which the state loader rejects; wrapped in brackets it loads as one Queued download.
const char* const kItemText = R"({"id":"a","url":"http://127.0.0.1/a","filename":"a",
  "save_path":"/nonexistent/a","total_bytes":10,"downloaded_bytes":0,"speed_bps":0.0,
  "eta_seconds":0,"status":"Queued","chunks_count":0,"supports_ranges":false,"chunks":[],
  "created_at":1})";

// A list that would read well but for one Latin-1 byte in a file name.
std::string latin1_item_list() {
  std::string text = std::string("[") + kItemText + "]";
  const std::string name = R"("filename":"a")";
  // Only the filename value is swapped in place, so the rest of the record still matches kItemText
  // and only that byte can make loading fail.
  return text.replace(text.find(name), name.size(), "\"filename\":\"caf\xE9\"");
}

std::string settings_json(const std::string& max, const std::string& chunks,
                          const std::string& folder) {
  // The three values are inserted as raw JSON, so callers pass folders already quoted and can pass
  // malformed numbers such as "-1" or "2.5".
  return R"({"max_concurrent_downloads":)" + max + R"(,"default_chunks_count":)" + chunks +
         R"(,"default_save_dir":)" + folder +
         R"(,"speed_limit_kbps":null,"auto_start":true,"show_completion_notification":true})";
}

// Collects what the manager tells the user about its files.
struct TroubleJournal {
  std::mutex mutex;
  std::vector<std::pair<dz::FileTrouble, std::string>> told;
  dz::FileTroubles::Handler handler() {
    // Captures this, so the journal must outlive any use of the handler by the manager.
    return [this](const dz::FileTroubleReport& report) {
      std::lock_guard lock(mutex);
      told.emplace_back(report.trouble, report.detail);
    };
  }
  std::vector<std::pair<dz::FileTrouble, std::string>> take() {
    std::lock_guard lock(mutex);
    // Hands back everything collected so far and leaves the journal empty, so each take() sees
    // only new reports.
    return std::exchange(told, {});
  }
};

// A data directory in a sandbox, with the Downloads folder fixed to /home/u/Downloads.
class DataDirectory : public ::testing::Test {
 protected:
  fs::path state() const { return box_ / "downloads_state.json"; }
  fs::path settings_file() const { return box_ / "settings.json"; }
  static dz::KnownFolders folders() {
    // No application data folder is given, since with_paths takes explicit file paths; only the
    // Downloads folder feeds the default save directory.
    return dz::KnownFolders::fixed(std::nullopt, fs::path("/home/u/Downloads"));
  }
  // Loads the data directory and returns what was written to standard error.
  std::string load(std::shared_ptr<dz::DownloadManager>& manager) {
    // Capture starts before construction, so messages printed while loading are the ones returned.
    testing::internal::CaptureStderr();
    manager = dz::DownloadManager::with_paths(state(), settings_file(), folders()).manager;
    return testing::internal::GetCapturedStderr();
  }

  dz::test::Sandbox box_;
};

TEST(DownloadManagerCreate, FirstStartCreatesTheDataDirectoryAndWritesNothing) {
  dz::test::Sandbox box;
  const auto app_data = box / "share";
  testing::internal::CaptureStderr();
  auto created =
      dz::DownloadManager::create(dz::KnownFolders::fixed(app_data, fs::path("/home/u/Downloads")));
  // A first start with no data files prints nothing.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

  const auto data_dir = app_data / "DiroZadorira";
  EXPECT_TRUE(fs::is_directory(data_dir));
  // The data folder is created but left empty: nothing is written until a save.
  EXPECT_TRUE(entry_names(data_dir).empty());
  EXPECT_EQ(created.manager->state_path(), data_dir / "downloads_state.json");
  EXPECT_EQ(created.manager->settings_path(), data_dir / "settings.json");
  EXPECT_TRUE(created.manager->downloads().empty());
  EXPECT_EQ(created.manager->settings(),
            dz::QueueSettings::make_default(fs::path("/home/u/Downloads")));
}

TEST(DownloadManagerCreate, TheDataFolderIsMadeItsOwnersAloneAndAnExistingOneKeepsItsMode) {
  // With no umask to narrow it, the mode is the one the folder was created with.
  const mode_t saved_umask = ::umask(0);
  dz::test::Sandbox box;
  dz::DownloadManager::create_data_directory(box / "share" / "DiroZadorira");
  EXPECT_EQ(dz::test::mode_text(box / "share" / "DiroZadorira"), "700");

  fs::create_directory(box / "kept");
  fs::permissions(box / "kept", fs::perms(0755));
  // The folder already exists, so its 755 mode is left as it is.
  dz::DownloadManager::create_data_directory(box / "kept");
  EXPECT_EQ(dz::test::mode_text(box / "kept"), "755");
  ::umask(saved_umask);
}

TEST(DownloadManagerCreate, AFolderThatCannotBeMadeIsLoggedWithItsCauseAndSavesNameIt) {
  dz::test::Sandbox box;
  // A file where a folder should be: the same failure for root as for any user.
  write_file(box / "share", "not a folder");
  const fs::path data_dir = box / "share" / "DiroZadorira";
  dz::test::LogCapture log;
  auto created = dz::DownloadManager::create(
      dz::KnownFolders::fixed(box / "share", fs::path("/home/u/Downloads")));
  auto records = log.records();
  // Exactly one warning is logged at creation; the manager is still returned and usable.
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].level, dz::LogLevel::Warn);
  EXPECT_EQ(records[0].message,
            "Failed to create data directory " + data_dir.string() + ": Not a directory");

  std::vector<std::pair<dz::FileTrouble, std::string>> told;
  created.manager->on_file_trouble([&](const dz::FileTroubleReport& report) {
    told.emplace_back(report.trouble, report.detail);
  });
  // The handler is registered after creation, and the save fails for the same reason. It is
  // reported once as ListNotSaved, and the log repeats the same detail.
  created.manager->save_state();
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].first, dz::FileTrouble::ListNotSaved);
  EXPECT_TRUE(told[0].second.ends_with(": Not a directory")) << told[0].second;
  records = log.records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[1].message, "Failed to save downloads state: " + told[0].second);

  // Once the folder can be made, the next save makes it.
  fs::remove(box / "share");
  // With the blocking file gone, save_state creates the folder and writes an empty list as "[]".
  created.manager->save_state();
  EXPECT_EQ(read_file(data_dir / "downloads_state.json"), "[]");
}

TEST(DownloadManagerCreate, WithoutAnApplicationDataFolderUsesTheCurrentDirectory) {
  dz::test::Sandbox box;
  const auto previous = fs::current_path();
  fs::current_path(box.path());
  auto created = dz::DownloadManager::create(dz::KnownFolders::fixed(std::nullopt, std::nullopt));
  // The working directory is restored right after create, so later checks and tests run from where
  // they started.
  fs::current_path(previous);
  EXPECT_EQ(created.manager->state_path(), fs::path(".") / "DiroZadorira" / "downloads_state.json");
  EXPECT_TRUE(fs::is_directory(box / "DiroZadorira"));
  // With no Downloads folder known, the default save folder falls back to the current directory,
  // the sandbox.
  EXPECT_EQ(created.manager->settings().default_save_dir, box.path().string());
}

TEST_F(DataDirectory, SettingsFileIsClampedOnLoad) {
  struct Case {
    const char* name;
    std::string text;
    std::uint64_t max;
    std::uint64_t chunks;
    std::string folder;
  };
  // Per these cases, concurrency is clamped to 1..20 and chunks to 1..32. A folder of only spaces
  // falls back to Downloads, while spaces around a real folder are kept.
  const Case cases[] = {
      {"zero counts", settings_json("0", "0", R"("/d")"), 1, 1, "/d"},
      {"counts above the limits", settings_json("50", "64", R"("/d")"), 20, 32, "/d"},
      {"three spaces", settings_json("3", "8", R"("   ")"), 3, 8, "/home/u/Downloads"},
      {"spaces around a folder stay", settings_json("3", "8", R"(" /d ")"), 3, 8, " /d "},
  };
  for (const auto& c : cases) {
    write_file(settings_file(), c.text);
    std::shared_ptr<dz::DownloadManager> manager;
    EXPECT_EQ(load(manager), "") << c.name;
    const auto settings = manager->settings();
    EXPECT_EQ(settings.max_concurrent_downloads, c.max) << c.name;
    EXPECT_EQ(settings.default_chunks_count, c.chunks) << c.name;
    EXPECT_EQ(settings.default_save_dir, c.folder) << c.name;
    // The clamped values live only in memory; the file keeps the text it had.
    EXPECT_EQ(read_file(settings_file()), c.text) << "the clamp is not saved: " << c.name;
  }
  // Values that are only out of range are not parse failures, so no copy is set aside.
  EXPECT_FALSE(fs::exists(box_ / "settings.json.bak"));
}

TEST_F(DataDirectory, UnparsableFilesAreReportedCopiedAsideAndReplacedByDefaults) {
  struct Case {
    const char* name;
    std::string settings;
    std::string state;
  };
  // Each case pairs a settings file the parser rejects with a state file it rejects, so both
  // messages appear in each run.
  const Case cases[] = {
      {"negative count and empty list file", settings_json("-1", "8", R"("/d")"), ""},
      {"fractional count and a byte-order mark", settings_json("2.5", "8", R"("/d")"),
       "\xEF\xBB\xBF[]"},
      {"missing field and an object instead of a list", R"({"max_concurrent_downloads":1})",
       kItemText},
      {"duplicate key and trailing characters", R"({"auto_start":true,"auto_start":true})", "[] x"},
      {"a Latin-1 byte in a folder and in a file name",
       settings_json("3", "8", "\"/home/Andr\xE9\""), latin1_item_list()},
  };
  for (const auto& c : cases) {
    write_file(settings_file(), c.settings);
    write_file(state(), c.state);
    // A .bak from an earlier start is already there and must be overwritten by the new copy.
    write_file(box_ / "settings.json.bak", "earlier copy");
    std::shared_ptr<dz::DownloadManager> manager;
    const dz::test::LogCapture log;  // its records are not the standard error's lines
    const std::string err = load(manager);

    const std::string settings_line = "[DiroZadorira] Failed to parse settings file: ";
    const std::string state_line = "[DiroZadorira] Failed to parse downloads state file: ";
    EXPECT_EQ(err.rfind(settings_line, 0), 0u) << c.name << ": " << err;
    const auto second = err.find('\n') + 1;
    // The second line of standard error, after the first newline, must begin with the state file
    // message.
    EXPECT_EQ(err.compare(second, state_line.size(), state_line), 0) << c.name << ": " << err;
    // Exactly two lines, one per file, each ending in a newline.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2) << c.name;
    EXPECT_EQ(err.back(), '\n');

    EXPECT_EQ(read_file(box_ / "settings.json.bak"), c.settings) << c.name;
    EXPECT_EQ(read_file(box_ / "downloads_state.json.bak"), c.state) << c.name;
    // The copies hold the same addresses as the files: the user's alone.
    for (const char* bak : {"settings.json.bak", "downloads_state.json.bak"}) {
      EXPECT_EQ(dz::test::mode_text(box_ / bak), "600") << c.name << ": " << bak;
    }
    // The originals are copied, not moved or rewritten, so the bad files stay in place until the
    // next save.
    EXPECT_EQ(read_file(settings_file()), c.settings) << c.name;
    EXPECT_EQ(read_file(state()), c.state) << c.name;
    // Both files fall back to defaults: default settings and an empty list.
    EXPECT_EQ(manager->settings(), dz::QueueSettings::make_default(fs::path("/home/u/Downloads")));
    EXPECT_TRUE(manager->downloads().empty()) << c.name;
  }
}

TEST_F(DataDirectory, UnreadableFilesArePassedOverSilently) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
  };
  // A missing file, or a folder in its place, gives defaults with no message and no copy set
  // aside.
  const Case cases[] = {
      {"missing", [](const fs::path&) {}},
      {"a folder", [](const fs::path& p) { fs::create_directory(p); }},
  };
  for (const auto& c : cases) {
    dz::test::Sandbox box;
    c.make(box / "settings.json");
    c.make(box / "downloads_state.json");
    testing::internal::CaptureStderr();
    auto manager = dz::DownloadManager::with_paths(box / "downloads_state.json",
                                                   box / "settings.json", folders())
                       .manager;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.name;
    EXPECT_FALSE(fs::exists(box / "settings.json.bak")) << c.name;
    EXPECT_FALSE(fs::exists(box / "downloads_state.json.bak")) << c.name;
    EXPECT_TRUE(manager->downloads().empty()) << c.name;
    EXPECT_EQ(manager->settings().default_save_dir, "/home/u/Downloads") << c.name;
  }
}

TEST_F(DataDirectory, SpecialOrHugeFilesAreMovedAsideAndToldWithoutBeingRead) {
  using dz::FileTrouble;
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
    fs::file_type type;
    std::string refusal;
  };
  // A FIFO, a link to /dev/zero and a sparse file one byte over kMaxDataFileBytes; each is refused
  // by its type or size without reading its content.
  const Case cases[] = {
      {"a FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
       fs::file_type::fifo, "not a regular file"},
      {"a link to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); },
       fs::file_type::symlink, "not a regular file"},
      {"a sparse file over the bound",
       [](const fs::path& p) {
         write_file(p, "");
         // resize_file extends the empty file to the bound plus one without writing data.
         fs::resize_file(p, dz::kMaxDataFileBytes + 1);
       },
       fs::file_type::regular, "larger than 1024 MiB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dz::test::Sandbox box;
    const fs::path settings_path = box / "settings.json";
    const fs::path state_path = box / "downloads_state.json";
    c.make(settings_path);
    c.make(state_path);
    // Loading blocked for ever on a FIFO and read /dev/zero until memory ran out: in a child, a
    // regression fails here instead of hanging the suite.
    const std::string ended = dz::test::run_in_watched_child([&] {
      const dz::test::LogCapture log;  // its records are not the standard error's lines
      testing::internal::CaptureStderr();
      auto manager = dz::DownloadManager::with_paths(state_path, settings_path, folders()).manager;
      const std::string err = testing::internal::GetCapturedStderr();
      TroubleJournal journal;
      manager->on_file_trouble(journal.handler());
      // Troubles found while loading are handed to a handler registered after construction.
      const auto told = journal.take();
      const std::vector<std::pair<FileTrouble, std::string>> expected_told = {
          {FileTrouble::SettingsSetAside, (box / "settings.json.bak").string()},
          {FileTrouble::ListSetAside, (box / "downloads_state.json.bak").string()}};
      const std::string expected_err =
          "[DiroZadorira] Failed to parse settings file: " + c.refusal +
          "\n[DiroZadorira] Failed to parse downloads state file: " + c.refusal + "\n";
      if (err != expected_err) {
        std::fprintf(stderr, "standard error: %s\n", err.c_str());
        return 1;
      }
      if (told != expected_told) {
        for (const auto& [trouble, detail] : told) {
          std::fprintf(stderr, "told: %s %s\n", dz::to_string(trouble), detail.c_str());
        }
        return 2;
      }
      if (manager->settings() != dz::QueueSettings::make_default(fs::path("/home/u/Downloads")))
        return 3;
      return manager->downloads().empty() ? 0 : 4;
    });
    // The child's result is its exit status as text; "exit 0" means every check inside passed.
    EXPECT_EQ(ended, "exit 0");
    // After a failed child, the sandbox contents are unknown, so the later checks are skipped.
    if (ended != "exit 0") continue;

    // Moved aside whole, so nothing is lost, and the next start is quiet.
    EXPECT_EQ(fs::symlink_status(box / "settings.json.bak").type(), c.type);
    EXPECT_EQ(fs::symlink_status(box / "downloads_state.json.bak").type(), c.type);
    EXPECT_EQ(entry_names(box.path()),
              (std::set<std::string>{"settings.json.bak", "downloads_state.json.bak"}));
    dz::test::LogCapture log;
    testing::internal::CaptureStderr();
    // Both data files are gone now, so a second load finds nothing to report.
    dz::DownloadManager::with_paths(state_path, settings_path, folders());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(log.records().empty());
  }
}

TEST_F(DataDirectory, StateFileIsRepairedOnLoadButNotSaved) {
  // "run" was Downloading with two chunks and its file exists. "gone" was Paused with 60 bytes,
  // but its file is missing.
  const std::string text = R"([
    {"id":"run","url":"u","filename":"f","save_path":")" +
                           (box_ / "present.bin").string() +
                           R"(","total_bytes":100,"downloaded_bytes":60,"speed_bps":5.0,
     "eta_seconds":8,"status":"Downloading","chunks_count":2,"supports_ranges":true,
     "chunks":[[0,0,49,30,2.0,"Downloading"],[1,50,99,80,3.0,"Downloading"]],"created_at":1},
    {"id":"gone","url":"u","filename":"g","save_path":")" +
                           (box_ / "deleted.bin").string() +
                           R"(","total_bytes":100,"downloaded_bytes":60,"speed_bps":0.0,
     "eta_seconds":0,"status":"Paused","chunks_count":1,"supports_ranges":false,
     "chunks":[[0,0,99,60,0.0,"Pending"]],"created_at":2}
  ])";
  write_file(state(), text);
  write_file(box_ / "present.bin", std::string(100, 'x'));

  std::shared_ptr<dz::DownloadManager> manager;
  EXPECT_EQ(load(manager), "");
  const auto items = manager->downloads();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].id, "run");
  // A download saved as Downloading loads as Paused, with speed, ETA and chunk states reset. Chunk
  // progress such as 80 is kept because the file exists.
  EXPECT_EQ(items[0].status, dz::DownloadStatus::Paused);
  EXPECT_EQ(items[0].speed_bps, 0.0);
  EXPECT_EQ(items[0].eta_seconds, 0u);
  for (const auto& chunk : items[0].chunks) {
    EXPECT_EQ(chunk.status, dz::ChunkStatus::Pending);
    EXPECT_EQ(chunk.speed_bps, 0.0);
  }
  EXPECT_EQ(items[0].chunks[1].current_byte, 80u);
  // The file of "gone" is missing, so its progress, including the chunk's current byte, is reset
  // to zero.
  EXPECT_EQ(items[1].downloaded_bytes, 0u);
  EXPECT_EQ(items[1].chunks[0].current_byte, 0u);
  // The repairs exist only in memory; the state file keeps its original text.
  EXPECT_EQ(read_file(state()), text);
}

TEST_F(DataDirectory, SaveStateWritesTheIndentedListAndExactlyBracketsWhenEmpty) {
  write_file(state(), std::string("[") + kItemText + "]");
  std::shared_ptr<dz::DownloadManager> manager;
  load(manager);
  ASSERT_EQ(manager->downloads().size(), 1u);

  manager->save_state();
  EXPECT_EQ(read_file(state()), dz::state_file_text(manager->downloads()));
  // The saved list is indented, with fields four spaces deep inside each object.
  EXPECT_NE(read_file(state()).find("\n    \"status\": \"Queued\",\n"), std::string::npos);

  // write_list changes the list without saving, so only the explicit save_state below writes.
  dz::test::write_list(*manager, [](std::vector<dz::DownloadItem>& items) { items.clear(); });
  manager->save_state();
  // An empty list is written as exactly "[]", with no whitespace or newline.
  EXPECT_EQ(read_file(state()), "[]");
  EXPECT_EQ(entry_names(box_.path()), std::set<std::string>{"downloads_state.json"});
}

TEST_F(DataDirectory, SaveSettingsWritesTheCurrentSettings) {
  std::shared_ptr<dz::DownloadManager> manager;
  load(manager);
  // Loading writes no settings file.
  EXPECT_FALSE(fs::exists(settings_file()));
  dz::test::write_settings(*manager, [](dz::QueueSettings& s) { s.speed_limit_kbps = 64; });
  manager->save_settings();
  auto read = dz::read_settings_file(read_file(settings_file()));
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(read->speed_limit_kbps, 64u);
  // Parsing the written file must give the stored limit back, and the text must equal
  // settings_file_text of the current settings.
  EXPECT_EQ(read_file(settings_file()), dz::settings_file_text(manager->settings()));
}

TEST_F(DataDirectory, FailedSaveKeepsMemoryLeavesNoTemporaryFileAndIsLogged) {
  std::shared_ptr<dz::DownloadManager> manager;
  load(manager);
  dz::test::write_list(*manager,
                       [](std::vector<dz::DownloadItem>& items) { items.emplace_back(); });
  for (const auto& target : {state(), settings_file()}) {
    // A folder with a file inside at each target path makes the final rename fail.
    fs::create_directory(target);
    write_file(target / "blocker", "");
  }

  dz::test::LogCapture log;
  manager->save_state();  // the rename onto a non-empty folder fails; callers see nothing
  manager->save_settings();
  // Neither save leaves a temporary file next to the blocked targets.
  EXPECT_EQ(entry_names(box_.path()),
            (std::set<std::string>{"downloads_state.json", "settings.json"}));
  // A failed save leaves the list in memory unchanged.
  EXPECT_EQ(manager->downloads().size(), 1u);
  const auto records = log.records();
  ASSERT_EQ(records.size(), 2u);
  const std::string prefixes[] = {"Failed to save downloads state: Failed to rename onto ",
                                  "Failed to save settings: Failed to rename onto "};
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(records[i].level, dz::LogLevel::Warn);
    EXPECT_EQ(records[i].target, dz::kDownloadManagerLogTarget);
    // Each warning carries the manager's log target and starts with the save's own prefix followed
    // by the rename error.
    EXPECT_EQ(records[i].message.rfind(prefixes[i], 0), 0u) << records[i].message;
  }

  fs::remove_all(state());
  manager->save_state();
  EXPECT_EQ(read_file(state()), dz::state_file_text(manager->downloads()));
  // With the blocker removed, the next save writes the file and logs nothing new.
  EXPECT_EQ(log.records().size(), 2u) << "a save that works logs nothing";
}

TEST_F(DataDirectory, FilesSetAsideAtStartAreLoggedAndToldOnceWithWhereTheirContentIsKept) {
  using dz::FileTrouble;
  struct Case {
    const char* name;
    bool copies_fail;
  };
  // Two cases. In the second, each .bak path is a folder with a file inside, so copying fails and
  // the report names the original file as where the content is still kept.
  for (const Case c : {Case{"copied aside", false}, Case{"the copies fail", true}}) {
    SCOPED_TRACE(c.name);
    fs::remove_all(box_ / "settings.json.bak");
    fs::remove_all(box_ / "downloads_state.json.bak");
    if (c.copies_fail) {
      for (const char* name : {"settings.json.bak", "downloads_state.json.bak"}) {
        fs::create_directory(box_ / name);
        write_file(box_ / name / "blocker", "");
      }
    }
    write_file(settings_file(), "{");
    write_file(state(), "[");
    dz::test::LogCapture log;
    std::shared_ptr<dz::DownloadManager> manager;
    load(manager);

    const fs::path settings_kept = c.copies_fail ? settings_file() : box_ / "settings.json.bak";
    const fs::path state_kept = c.copies_fail ? state() : box_ / "downloads_state.json.bak";
    TroubleJournal journal;
    manager->on_file_trouble(journal.handler());
    EXPECT_EQ(journal.take(), (std::vector<std::pair<FileTrouble, std::string>>{
                                  {FileTrouble::SettingsSetAside, settings_kept.string()},
                                  {FileTrouble::ListSetAside, state_kept.string()}}));
    // The startup reports were already handed to the first handler, so a second registration gets
    // none.
    manager->on_file_trouble(journal.handler());
    EXPECT_TRUE(journal.take().empty()) << "told once";

    const auto records = log.records();
    ASSERT_EQ(records.size(), 2u);
    // The log line ends by saying where the content went, or why it could not be copied.
    const std::string tails[] = {c.copies_fail ? "; it could not be copied aside: "
                                               : "; it was copied to " + settings_kept.string(),
                                 c.copies_fail ? "; it could not be copied aside: "
                                               : "; it was copied to " + state_kept.string()};
    const std::string heads[] = {"Failed to parse settings file " + settings_file().string() + ": ",
                                 "Failed to parse downloads state file " + state().string() + ": "};
    for (std::size_t i = 0; i < 2; ++i) {
      EXPECT_EQ(records[i].level, dz::LogLevel::Warn);
      EXPECT_EQ(records[i].message.rfind(heads[i], 0), 0u) << records[i].message;
      EXPECT_NE(records[i].message.find(tails[i]), std::string::npos) << records[i].message;
    }
  }
}

TEST_F(DataDirectory, SavesThatStartFailingAreToldOnceUntilOneSucceeds) {
  using dz::FileTrouble;
  std::shared_ptr<dz::DownloadManager> manager;
  load(manager);
  TroubleJournal journal;
  manager->on_file_trouble(journal.handler());
  const auto block = [&](const fs::path& target) {
    fs::remove_all(target);
    fs::create_directory(target);
    write_file(target / "blocker", "");
  };
  const auto told_kinds = [&] {
    std::vector<FileTrouble> kinds;
    for (const auto& [kind, detail] : journal.take()) {
      kinds.push_back(kind);
      EXPECT_EQ(detail.rfind("Failed to rename onto ", 0), 0u) << detail;
    }
    return kinds;
  };

  manager->save_state();
  manager->save_settings();
  EXPECT_TRUE(told_kinds().empty()) << "saves that work tell nothing";

  block(state());
  block(settings_file());
  // Three rounds of failing saves give one report per kind, not three.
  for (int i = 0; i < 3; ++i) {
    manager->save_state();
    manager->save_settings();
  }
  EXPECT_EQ(told_kinds(),
            (std::vector<FileTrouble>{FileTrouble::ListNotSaved, FileTrouble::SettingsNotSaved}));

  fs::remove_all(state());
  // The state save now works, which ends its failing streak. Settings keep failing, but that
  // streak was already reported, so nothing new is told.
  manager->save_state();
  manager->save_settings();
  EXPECT_TRUE(told_kinds().empty());
  block(state());
  // State fails again after a save that worked, so it is told again.
  manager->save_state();
  EXPECT_EQ(told_kinds(), (std::vector<FileTrouble>{FileTrouble::ListNotSaved}))
      << "failing again after a save that worked is told again";
}

TEST_F(DataDirectory, StaleTemporaryFilesAreRemovedAtStart) {
  const std::string uuid = "0f8fad5b-d9cb-469f-a165-70867728950e";
  // Kept: names whose suffix differs from an exact lowercase version-4 UUID (uppercase, wrong
  // version, extra ".old"), names with a different stem such as "other", and non-temporary files.
  const std::set<std::string> kept = {
      "downloads_state.json",
      "downloads_state.tmp.notes",
      "downloads_state.tmp." + uuid + ".old",
      "downloads_state.tmp.0F8FAD5B-D9CB-469F-A165-70867728950E",
      "downloads_state.tmp.0f8fad5b-d9cb-169f-a165-70867728950e",  // not version 4
      "other.tmp." + uuid,
      "settings.json.bak",
  };
  for (const auto& name : kept) write_file(box_ / name, "x");
  write_file(state(), "[]");
  // Removed at start: files named after either data file's stem or full name, followed by ".tmp."
  // and such a UUID.
  write_file(box_ / ("downloads_state.tmp." + uuid), "half a list");
  write_file(box_ / ("settings.tmp." + uuid), "half the settings");
  write_file(box_ / ("settings.json.tmp." + uuid), "half a copy set aside");
  write_file(box_ / ("downloads_state.json.tmp." + uuid), "half a copy set aside");
  // A folder with a matching name is not removed.
  fs::create_directory(box_ / ("settings.tmp.1f8fad5b-d9cb-469f-a165-70867728950e"));

  std::shared_ptr<dz::DownloadManager> manager;
  load(manager);
  std::set<std::string> expected = kept;
  expected.insert("settings.tmp.1f8fad5b-d9cb-469f-a165-70867728950e");  // a folder stays
  EXPECT_EQ(entry_names(box_.path()), expected);
}

TEST_F(DataDirectory, ConcurrentSavesAndChangesLeaveAWholeFile) {
  std::shared_ptr<dz::DownloadManager> manager;
  load(manager);
  std::vector<std::jthread> threads;
  // Four threads each add five downloads and save after each one: 20 downloads in all.
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&manager, t] {
      for (int i = 0; i < 5; ++i) {
        dz::test::write_list(*manager, [&](std::vector<dz::DownloadItem>& items) {
          dz::DownloadItem item;
          item.id = std::to_string(t) + "-" + std::to_string(i);
          items.push_back(item);
        });
        manager->save_state();
      }
    });
  }
  // Clearing the vector joins each jthread, so all additions and saves have finished before the
  // final save.
  threads.clear();
  manager->save_state();
  auto read = dz::read_state_file(read_file(state()));
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(read->size(), 20u);
  // Concurrent saves leave no temporary files behind.
  EXPECT_EQ(entry_names(box_.path()), std::set<std::string>{"downloads_state.json"});
}

// A write held at a gate: saves asked for meanwhile wait, share the one write after it, and each
// returns only once a file holding its own change is on disk.
TEST_F(DataDirectory, SavesAskedForDuringAWriteShareTheNextWriteAndReturnOnceTheirChangeIsOnDisk) {
  std::shared_ptr<dz::DownloadManager> manager;
  load(manager);
  const std::vector<std::string> ids = {"a", "b", "c", "d", "e"};
  dz::test::write_list(*manager, [&](std::vector<dz::DownloadItem>& items) {
    for (const auto& id : ids) {
      dz::DownloadItem item;
      item.id = id;
      item.status = dz::DownloadStatus::Paused;
      items.push_back(item);
    }
  });

  std::mutex mutex;
  std::condition_variable changed;
  bool open = false;
  int writes = 0;
  // The writer counts calls and blocks every write until open is set, so the test controls when a
  // write may finish.
  dz::ManagerTestAccess::set_state_writer(*manager, [&](const fs::path& path, auto pieces) {
    std::unique_lock lock(mutex);
    ++writes;
    changed.notify_all();
    changed.wait(lock, [&] { return open; });
    return dz::atomic_write(path, pieces);
  });
  // Whether the file on disk shows the download as resumed.
  auto queued_on_disk = [&](const std::string& id) {
    auto saved = dz::read_state_file(read_file(state()));
    if (!saved) return false;
    return std::any_of(saved->begin(), saved->end(), [&](const dz::DownloadItem& item) {
      return item.id == id && item.status == dz::DownloadStatus::Queued;
    });
  };

  // A vector of char rather than bool, so each thread writes its own byte without sharing storage
  // with its neighbours.
  std::vector<char> on_disk_at_return(ids.size(), 0);
  std::vector<std::jthread> threads;
  auto resume = [&](std::size_t i) {
    threads.emplace_back([&, i] {
      EXPECT_TRUE(manager->resume_download(ids[i]));
      on_disk_at_return[i] = queued_on_disk(ids[i]) ? 1 : 0;
    });
  };
  resume(0);
  {
    std::unique_lock lock(mutex);
    // Once the first write has started, its snapshot is fixed, so the next four resumes cannot be
    // part of it.
    changed.wait(lock, [&] { return writes == 1; });  // its snapshot is taken
  }
  for (std::size_t i = 1; i < ids.size(); ++i) resume(i);
  while (dz::ManagerTestAccess::save_requests(*manager) < ids.size()) std::this_thread::yield();
  {
    std::lock_guard lock(mutex);
    open = true;
  }
  changed.notify_all();
  threads.clear();

  // One write for the first resume and one shared by the four that asked while it was blocked.
  EXPECT_EQ(writes, 2) << "the four saves asked for during the first write share one";
  // Each resume_download returned only after the file on disk showed its own download as Queued.
  EXPECT_EQ(on_disk_at_return, std::vector<char>(ids.size(), 1));
}

TEST_F(DataDirectory, RunNumbersStartAtOneAndNeverRepeat) {
  std::shared_ptr<dz::DownloadManager> manager;
  load(manager);
  EXPECT_EQ(manager->next_run_number(), 1u);
  EXPECT_EQ(manager->next_run_number(), 2u);
}

TEST_F(DataDirectory, TriggerQueueReachesTheReceivingEndAndNeverBlocks) {
  auto created = dz::DownloadManager::with_paths(state(), settings_file(), folders());
  for (int i = 0; i < 100; ++i) created.manager->trigger_queue();
  // A hundred triggers return without blocking; the receiving end holds at most
  // kQueueTriggerCapacity of them.
  EXPECT_EQ(created.queue_trigger.pending(), dz::kQueueTriggerCapacity);
}

TEST_F(DataDirectory, MapsKeepOneEntryPerIdWithItsRunNumber) {
  std::shared_ptr<dz::DownloadManager> manager;
  load(manager);
  const auto first = manager->next_run_number();
  const auto second = manager->next_run_number();
  std::stop_source first_stop;
  dz::test::with_cancel_map(*manager, [&](dz::CancelMap& map) {
    // A second assignment to the same id replaces the entry, keeping one entry with the later run
    // number.
    map["a"] = {first, first_stop};
    map["a"] = {second, std::stop_source()};
  });
  const auto run = dz::test::with_cancel_map(
      *manager, [](dz::CancelMap& map) { return map.at("a").run_number; });
  EXPECT_EQ(run, second);
  // Replacing the entry does not request a stop on the first run's stop_source.
  EXPECT_FALSE(first_stop.stop_requested());

  auto [handle, completion] = dz::make_worker_handle();
  dz::test::with_task_map(*manager, [&](dz::TaskMap& map) { map["a"] = {second, handle}; });
  // Marking the completion finished is seen through the handle stored in the task map.
  completion.mark_finished();
  EXPECT_TRUE(dz::test::with_task_map(
      *manager, [](dz::TaskMap& map) { return map.at("a").handle.finished(); }));
}

TEST_F(DataDirectory, NestedManagerLocksAbortInsteadOfDeadlocking) {
  // The threadsafe style runs each death statement in a freshly started child process, which suits
  // a manager that uses threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  std::shared_ptr<dz::DownloadManager> manager;
  load(manager);
  EXPECT_DEATH(dz::test::write_list(*manager,
                                    [&](std::vector<dz::DownloadItem>&) { manager->save_state(); }),
               "Internal error: a manager lock was taken");
  EXPECT_DEATH(
      dz::test::read_settings(*manager, [&](const dz::QueueSettings&) { manager->downloads(); }),
      "Internal error");
  // Sequential use and a second manager inside are fine.
  auto other = dz::DownloadManager::with_paths(box_ / "o.json", box_ / "s.json", folders()).manager;
  // Taking another manager's lock while holding this one's is allowed, and so is a save after the
  // lock is released.
  dz::test::read_list(*manager, [&](const std::vector<dz::DownloadItem>&) { other->downloads(); });
  manager->save_state();
}

}  // namespace
