/*
 * Tests add_download on a DownloadManager built over a sandbox folder, with a local fixture HTTP
 * server to probe. Each added item is filled from a probe of its URL, or from defaults plus a
 * logged warning when the probe fails. It gets a file name that no other reserving entry or
 * existing file already holds. The fixture points the default save folder at the sandbox "dl"
 * folder and keeps the queue trigger receiver, so tests can check both the chosen status and
 * whether the queue was woken. Helpers rewrite the stored list and settings between cases, so
 * reservation rules are checked per status without running downloads.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <set>
#include <thread>

#include "base/log.h"
#include "download_manager/download_manager.h"
#include "support/fixture_server.h"
#include "support/manager_access.h"
#include "support/sandbox.h"
#include "support/watchdog.h"

// Requests and items below name only the fields that matter; the rest keep their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

namespace fs = std::filesystem;
using dz::AddDownloadRequest;
using dz::DownloadItem;
using dz::DownloadStatus;
using dz::test::FixtureServer;
using dz::test::HeaderList;

// Captures the core's log records while it lives.
class LogCapture {
 public:
  // The sink is swapped in for the capture's lifetime, and the destructor puts the previous one
  // back. The mutex lets the sink and records() run on different threads.
  LogCapture() {
    previous_ = dz::set_log_sink([this](const dz::LogRecord& r) {
      std::lock_guard lock(mutex_);
      records_.push_back({r.level, std::string(r.target), std::string(r.message)});
    });
  }
  ~LogCapture() { dz::set_log_sink(std::move(previous_)); }

  struct Record {
    dz::LogLevel level;
    std::string target;
    std::string message;
  };
  // Returns a copy, so the caller can inspect it while more records arrive.
  std::vector<Record> records() {
    std::lock_guard lock(mutex_);
    return records_;
  }

 private:
  dz::LogSink previous_;
  std::mutex mutex_;
  std::vector<Record> records_;
};

// A loopback URL on which nothing listens.
std::string refused_url(const std::string& path) {
  // Binding to port zero lets the kernel pick a free loopback port. Its number is read back and
  // the socket is closed without listening, so a connection there is refused.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + path;
}

class AddDownload : public ::testing::Test {
 protected:
  AddDownload() {
    // The folder must exist before the manager is built. The default save folder is pointed at it,
    // so additions without a folder land in dl.
    fs::create_directories(folder());
    auto created =
        dz::DownloadManager::with_paths(box_ / "downloads_state.json", box_ / "settings.json",
                                        dz::KnownFolders::fixed(std::nullopt, folder()));
    manager_ = std::move(created.manager);
    // The receiver is moved out of the creation result inside the constructor body, so it is held
    // in an optional.
    trigger_.emplace(std::move(created.queue_trigger));
    dz::test::write_settings(*manager_,
                             [&](dz::QueueSettings& s) { s.default_save_dir = folder().string(); });
  }

  fs::path folder() const { return box_ / "dl"; }
  std::string in_folder(const std::string& name) const { return (folder() / name).string(); }
  DownloadItem add(AddDownloadRequest request) { return manager_->add_download(request); }
  DownloadItem add_url(const std::string& url) { return add({.url = url}); }
  void touch(const std::string& name) { std::ofstream(folder() / name) << "x"; }

  dz::test::Sandbox box_;
  FixtureServer server_;
  std::shared_ptr<dz::DownloadManager> manager_;
  std::optional<dz::QueueTriggerReceiver> trigger_;
};

TEST_F(AddDownload, FillsTheNewItemFromTheProbeAndSavesIt) {
  server_.serve("/files/data.bin", {.pattern_size = 1048576});
  // The blanks around the URL must not stop the probe, yet the item keeps the URL exactly as
  // given.
  const std::string url = " " + server_.url("/files/data.bin") + " ";
  const auto before = std::chrono::system_clock::now();
  const DownloadItem item = add({.url = url, .chunks_count = 8});
  const auto after = std::chrono::system_clock::now();

  // The id must be a lowercase version-4 UUID.
  EXPECT_TRUE(std::regex_match(item.id, std::regex("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-"
                                                   "[89ab][0-9a-f]{3}-[0-9a-f]{12}$")));
  EXPECT_EQ(item.url, url);  // as given, blanks included
  EXPECT_EQ(item.filename, "data.bin");
  EXPECT_EQ(item.save_path, in_folder("data.bin"));
  EXPECT_EQ(item.total_bytes, 1048576u);
  EXPECT_EQ(item.downloaded_bytes, 0u);
  EXPECT_EQ(item.speed_bps, 0.0);
  EXPECT_EQ(item.eta_seconds, 0u);
  EXPECT_EQ(item.status, DownloadStatus::Queued);
  EXPECT_EQ(item.error_message, std::nullopt);
  EXPECT_TRUE(item.supports_ranges);
  EXPECT_EQ(item.chunks_count, 8u);
  ASSERT_EQ(item.chunks.size(), 8u);
  // Chunk ends are inclusive: 1048576 bytes give a last end byte of 1048575.
  EXPECT_EQ(item.chunks[7].end_byte, 1048575u);
  EXPECT_EQ(item.scheduled_at, std::nullopt);
  const auto ms = [](auto t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
  };
  // created_at is in milliseconds since the epoch and must fall between the clock readings taken
  // before and after the call.
  EXPECT_GE(item.created_at, ms(before));
  EXPECT_LE(item.created_at, ms(after));
  EXPECT_EQ(item.completed_at, std::nullopt);
  EXPECT_EQ(item.checksum_sha256, std::nullopt);
  EXPECT_EQ(item.checksum_md5, std::nullopt);

  EXPECT_EQ(manager_->downloads(), std::vector<DownloadItem>{item});
  // A second manager over the same state file, with separate settings, sees the item. This shows
  // the addition was saved by the time add_download returned.
  const auto reloaded =
      dz::DownloadManager::with_paths(box_ / "downloads_state.json", box_ / "other-settings.json",
                                      dz::KnownFolders::fixed(std::nullopt, folder()));
  const auto saved = reloaded.manager->downloads();
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].id, item.id);
  EXPECT_EQ(saved[0].status, DownloadStatus::Queued);
  // The folder is neither checked nor created here, and no file is made.
  EXPECT_FALSE(fs::exists(folder() / "data.bin"));
}

TEST_F(AddDownload, AFailedProbeIsLoggedAndReplacedByDefaults) {
  LogCapture log;
  const std::string url = refused_url("/files/report.pdf");
  // With no server the probe fails, yet the item is still created. The name comes from the URL
  // path, the size is 0, ranges are off and a single chunk spans 0 to 0.
  const DownloadItem item = add_url(url);
  EXPECT_EQ(item.filename, "report.pdf");
  EXPECT_EQ(item.total_bytes, 0u);
  EXPECT_FALSE(item.supports_ranges);
  EXPECT_EQ(item.chunks_count, 1u);
  ASSERT_EQ(item.chunks.size(), 1u);
  EXPECT_EQ(item.chunks[0].start_byte, 0u);
  EXPECT_EQ(item.chunks[0].end_byte, 0u);
  EXPECT_EQ(item.status, DownloadStatus::Queued);

  const auto records = log.records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].level, dz::LogLevel::Warn);
  EXPECT_EQ(records[0].target, "voderivevidi_zur::download_manager");
  // Only the prefix is fixed; the reason after it comes from the connection error.
  const std::string prefix = "Probe failed for " + url + ": ";
  EXPECT_EQ(records[0].message.substr(0, prefix.size()), prefix);
  EXPECT_GT(records[0].message.size(), prefix.size());

  // Text that is not a URL offers no path to name the file, so a numbered fallback name is used.
  EXPECT_EQ(add_url("not a url").filename, "download_1.bin");
  EXPECT_EQ(log.records().at(1).message,
            "Probe failed for not a url: Invalid URL: relative URL without a base");
}

TEST_F(AddDownload, BlankNameOrFolderFallsBackToTheProbeAndTheSettings) {
  server_.serve("/probed.iso", {.pattern_size = 100});
  const std::string url = server_.url("/probed.iso");
  // Blank values count as absent, so the probed name and the settings folder are used instead.
  const DownloadItem blanks = add({.url = url, .filename = " \t ", .save_dir = " \xc2\xa0"});
  EXPECT_EQ(blanks.save_path, in_folder("probed.iso"));

  const fs::path other = box_ / "not" / "yet";
  const DownloadItem given =
      add({.url = url, .filename = " My:File.txt ", .save_dir = other.string()});
  EXPECT_EQ(given.filename, "My_File.txt");
  EXPECT_EQ(given.save_path, (other / "My_File.txt").string());
  EXPECT_FALSE(fs::exists(other));
}

TEST_F(AddDownload, SkipsNamesTakenByFilesOfAnyKind) {
  server_.serve("/report.pdf", {.pattern_size = 10});
  server_.serve("/archive.tar.gz", {.pattern_size = 10});
  // A regular file, a directory and a dangling symlink each hold a name, so numbering goes on to
  // (4).
  touch("report.pdf");
  touch("report (1).pdf");
  fs::create_directory(folder() / "report (2).pdf");
  fs::create_symlink(box_ / "nowhere", folder() / "report (3).pdf");  // dangling
  EXPECT_EQ(add_url(server_.url("/report.pdf")).filename, "report (4).pdf");

  touch("archive.tar.gz");
  // The number goes before the whole ".tar.gz", not just before ".gz".
  EXPECT_EQ(add_url(server_.url("/archive.tar.gz")).filename, "archive (1).tar.gz");
}

TEST_F(AddDownload, EveryDownloadThatIsNeitherCompletedNorFailedReservesItsTarget) {
  server_.serve("/f.bin", {.pattern_size = 10});
  struct Case {
    DownloadStatus status;
    bool reserves;
  };
  const Case cases[] = {
      {DownloadStatus::Queued, true},    {DownloadStatus::Downloading, true},
      {DownloadStatus::Scheduled, true}, {DownloadStatus::Paused, true},
      {DownloadStatus::Failed, false},   {DownloadStatus::Completed, false},
  };
  for (const Case& c : cases) {
    // Each case replaces the list with one entry whose path differs from the new target only in
    // ASCII case, so names are compared without case. No file exists, so only the entry's status
    // decides.
    dz::test::write_list(*manager_, [&](std::vector<DownloadItem>& list) {
      list.clear();
      // The same target, written with other ASCII case.
      list.push_back(DownloadItem{.save_path = in_folder("F.BIN"), .status = c.status});
    });
    const DownloadItem item = add_url(server_.url("/f.bin"));
    EXPECT_EQ(item.filename, c.reserves ? "f (1).bin" : "f.bin") << dz::to_string(c.status);
  }

  // Additions reserve for each other, also when added paused.
  dz::test::write_list(*manager_, [](std::vector<DownloadItem>& list) { list.clear(); });
  // An item added paused also reserves its name, and the following additions number after it.
  EXPECT_EQ(add({.url = server_.url("/f.bin"), .start_now = false}).filename, "f.bin");
  EXPECT_EQ(add_url(server_.url("/f.bin")).filename, "f (1).bin");
  EXPECT_EQ(add_url(server_.url("/f.bin")).filename, "f (2).bin");
}

TEST_F(AddDownload, AFailedDownloadWhoseFileIsGoneLeavesItsNameFree) {
  // The server does not serve this path, so the probe fails and the name comes from the URL.
  const DownloadItem failed = add({.url = server_.url("/missing.bin"), .start_now = false});
  ASSERT_EQ(failed.filename, "missing.bin");
  // Marking the entry Failed, with no file on disk, frees its name for the next addition.
  dz::test::write_list(*manager_, [](std::vector<DownloadItem>& list) {
    list.front().status = DownloadStatus::Failed;
    list.front().error_message = "HTTP error: 404 Not Found";
  });
  const DownloadItem again = add({.url = server_.url("/missing.bin"), .start_now = false});
  EXPECT_EQ(again.filename, "missing.bin");

  // Its file, while there, still holds the name.
  manager_->cancel_download(again.id, false);
  touch("missing.bin");
  EXPECT_EQ(add({.url = server_.url("/missing.bin"), .start_now = false}).filename,
            "missing (1).bin");
}

TEST_F(AddDownload, ALongNameIsNumberedWithinTheNameLimit) {
  server_.serve("/long", {.pattern_size = 10});
  // The name is 255 bytes long, the common per-name limit on Linux file systems, and its only dot
  // is near the start.
  const std::string name = "a." + std::string(253, 'b');  // 255 bytes, its last dot early
  touch(name);
  const DownloadItem second = add({.url = server_.url("/long"), .filename = name});
  // The numbered name trims the tail to 249 b's and appends " (1)", so 2 + 249 + 4 = 255 bytes.
  // The text after the early dot is not kept as an extension.
  EXPECT_EQ(second.filename, "a." + std::string(249, 'b') + " (1)");
  EXPECT_EQ(second.filename.size(), 255u);
  // Opening the file for writing shows that the numbered name can really be created.
  std::ofstream made(second.save_path);
  EXPECT_TRUE(made.is_open()) << "the name cannot be made: " << second.filename.size();
}

TEST_F(AddDownload, AFolderWithANulEndsTheNameSearch) {
  server_.serve("/f.bin", {.pattern_size = 10});
  touch("f.bin");
  // Cut at the NUL, every candidate names the folder, which exists.
  const std::string with_nul = folder().string() + std::string(1, '\0') + "sub";
  struct Case {
    std::optional<std::string> save_dir;
    std::string default_dir;
  };
  // The NUL folder is tried both as the request's folder and as the settings default.
  const Case cases[] = {{with_nul, folder().string()}, {std::nullopt, with_nul}};
  for (const Case& c : cases) {
    dz::test::write_list(*manager_, [](std::vector<DownloadItem>& list) { list.clear(); });
    dz::test::write_settings(*manager_,
                             [&](dz::QueueSettings& s) { s.default_save_dir = c.default_dir; });
    DownloadItem item;
    // Every candidate checked for existence would seem taken here, so the call runs under
    // run_guarded. It must end with the plain name and the full folder, NUL included, in the path.
    dz::test::run_guarded("adding into a folder with a NUL", [&] {
      item = add({.url = server_.url("/f.bin"), .save_dir = c.save_dir, .start_now = false});
    });
    EXPECT_EQ(item.filename, "f.bin");
    EXPECT_EQ(item.save_path, with_nul + "/f.bin");
  }
}

TEST_F(AddDownload, NamesStayReservedAcrossLoadsCancelsMovesAndStatusChanges) {
  server_.serve("/f.bin", {.pattern_size = 10});
  const auto add_paused = [&] { return add({.url = server_.url("/f.bin"), .start_now = false}); };

  // Loaded from the state file.
  const DownloadItem first = add_paused();
  // Rebuilding the manager from the same state file keeps the paused item's reservation.
  manager_ = dz::DownloadManager::with_paths(box_ / "downloads_state.json", box_ / "settings.json",
                                             dz::KnownFolders::fixed(std::nullopt, folder()))
                 .manager;
  EXPECT_EQ(add_paused().filename, "f (1).bin");

  // Moved in the queue, then cancelled: the name is free again.
  EXPECT_TRUE(manager_->reorder_queue(first.id, "down"));
  EXPECT_EQ(add_paused().filename, "f (2).bin");
  manager_->cancel_download(first.id, false);
  EXPECT_EQ(add_paused().filename, "f.bin");

  // A Completed download without its file holds no name; scheduled again, it holds it again.
  dz::test::write_list(*manager_, [](std::vector<DownloadItem>& list) { list.clear(); });
  const DownloadItem done = add_paused();
  // A Completed entry whose file is absent frees the name, so the next addition takes plain f.bin.
  dz::test::write_list(*manager_, [](std::vector<DownloadItem>& list) {
    list.front().status = DownloadStatus::Completed;
  });
  const DownloadItem second = add_paused();
  EXPECT_EQ(second.filename, "f.bin");
  manager_->cancel_download(second.id, false);
  // Scheduling the Completed download again makes it reserve f.bin once more; the second item was
  // cancelled, so the next addition gets f (1).bin.
  ASSERT_TRUE(manager_->schedule_download(done.id, 4'000'000'000'000).value());
  EXPECT_EQ(add_paused().filename, "f (1).bin");
}

TEST_F(AddDownload, ChoosesTheStatusAndTriggersTheQueueOnlyWhenQueued) {
  server_.serve("/s.bin", {.pattern_size = 10});
  struct Case {
    std::optional<std::int64_t> scheduled_at;
    std::optional<bool> start_now;
    bool auto_start;
    DownloadStatus status;
  };
  // A scheduled time always gives Scheduled and is stored unchanged. Otherwise start_now decides,
  // and auto_start applies only when start_now is absent.
  const Case cases[] = {
      {123, true, true, DownloadStatus::Scheduled},
      {-5, std::nullopt, false, DownloadStatus::Scheduled},  // a past time is kept as passed
      {std::nullopt, false, true, DownloadStatus::Paused},
      {std::nullopt, std::nullopt, true, DownloadStatus::Queued},
      {std::nullopt, std::nullopt, false, DownloadStatus::Paused},
      {std::nullopt, true, false, DownloadStatus::Queued},
  };
  for (const Case& c : cases) {
    dz::test::write_settings(*manager_, [&](dz::QueueSettings& s) { s.auto_start = c.auto_start; });
    // Triggers left from earlier cases are drained, so each case counts only its own.
    while (trigger_->try_receive()) {
    }
    const DownloadItem item = add(
        {.url = server_.url("/s.bin"), .start_now = c.start_now, .scheduled_at = c.scheduled_at});
    EXPECT_EQ(item.status, c.status);
    EXPECT_EQ(item.scheduled_at, c.scheduled_at);
    // Only a Queued addition wakes the queue; Scheduled and Paused additions do not.
    EXPECT_EQ(trigger_->pending(), c.status == DownloadStatus::Queued ? 1u : 0u)
        << dz::to_string(c.status);
  }
}

TEST_F(AddDownload, PlansChunksFromTheRequestOrTheDefaultCount) {
  server_.serve("/ten", {.pattern_size = 10});
  server_.serve("/big", {.pattern_size = 100'000});
  server_.serve(
      "/norange",
      {.pattern_size = 1000, .accept_ranges = false, .ranges = dz::test::Reply::Ranges::Ignore});
  // With the default set to 4, an absent count gives 4 and a count of 0 is raised to 1. A request
  // of 100 gives 10 chunks on a 10-byte file and stops at 32 on 100000 bytes. A server without
  // ranges always gets a single chunk.
  dz::test::write_settings(*manager_, [](dz::QueueSettings& s) { s.default_chunks_count = 4; });
  struct Case {
    const char* path;
    std::optional<std::uint64_t> requested;
    std::uint64_t chunks;
  };
  const Case cases[] = {
      {"/ten", 3, 3},    {"/ten", std::nullopt, 4}, {"/ten", 0, 1},
      {"/ten", 100, 10}, {"/big", 100, 32},         {"/norange", 8, 1},
  };
  for (const Case& c : cases) {
    const DownloadItem item = add({.url = server_.url(c.path), .chunks_count = c.requested});
    EXPECT_EQ(item.chunks_count, c.chunks) << c.path;
    EXPECT_EQ(item.chunks.size(), c.chunks) << c.path;
  }
}

TEST_F(AddDownload, FolderIsNormalisedBeforeJoiningAndComparing) {
  server_.serve("/f.bin", {.pattern_size = 10});
  const std::string dl = folder().string();
  struct Case {
    std::string save_dir;
    std::string filename;
  };
  // Four spellings of one folder: four names, all in that one folder.
  const Case cases[] = {
      {dl, "f.bin"},
      {dl + "/.", "f (1).bin"},
      {dl + "//", "f (2).bin"},
      {dl + "/../dl", "f (3).bin"},
  };
  // Each spelling is normalised to dl before names are compared, so each addition sees the earlier
  // ones and the numbering rises.
  for (const Case& c : cases) {
    const DownloadItem item = add({.url = server_.url("/f.bin"), .save_dir = c.save_dir});
    EXPECT_EQ(item.filename, c.filename) << c.save_dir;
    EXPECT_EQ(item.save_path, in_folder(c.filename)) << c.save_dir;
  }

  // A relative folder is taken from the current directory at the time of adding.
  const fs::path previous = fs::current_path();
  // The current directory is restored right after the call, so the following tests keep their own.
  fs::current_path(box_.path());
  const DownloadItem relative = add({.url = server_.url("/f.bin"), .save_dir = "./x/../dl/"});
  fs::current_path(previous);
  // From the sandbox root, ./x/../dl/ resolves to dl, where four names are already taken.
  EXPECT_EQ(relative.save_path, in_folder("f (4).bin"));
}

TEST_F(AddDownload, ConcurrentAdditionsNeverShareATarget) {
  server_.serve("/same.bin", {.pattern_size = 10});
  constexpr int kThreads = 16;
  std::vector<std::string> paths(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    // Sixteen threads add the same URL at once. Distinct paths and sixteen list entries show that
    // no two additions picked the same target and none was lost.
    threads.emplace_back([&, i] { paths[i] = add_url(server_.url("/same.bin")).save_path; });
  }
  for (std::thread& t : threads) t.join();
  const std::set<std::string> distinct(paths.begin(), paths.end());
  EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kThreads));
  EXPECT_EQ(manager_->downloads().size(), static_cast<std::size_t>(kThreads));
}

TEST_F(AddDownload, HostileNamesNeverLeaveTheChosenFolder) {
  const auto cd = [](const std::string& value) {
    return HeaderList{{"Content-Disposition", value}};
  };
  // Each header offers a name that tries to leave the folder. The expected names show the rules:
  // slashes, plain or percent-encoded, become '_'; control characters are dropped; the device name
  // NUL gets a '_' prefix; and a bare ".." is refused, so the name comes from the URL path
  // instead.
  server_.serve("/up", {.pattern_size = 10, .headers = cd("attachment; filename=\"../../x\"")});
  server_.serve("/abs", {.pattern_size = 10, .headers = cd("attachment; filename=/etc/passwd")});
  server_.serve("/ctl", {.pattern_size = 10,
                         .headers = cd("attachment; filename*=UTF-8''%01evil%0A%1B.txt")});
  server_.serve("/dev", {.pattern_size = 10, .headers = cd("attachment; filename=NUL.txt")});
  server_.serve("/dots", {.pattern_size = 10, .headers = cd("attachment; filename*=UTF-8''..")});
  server_.serve("/enc", {.pattern_size = 10,
                         .headers = cd("attachment; filename*=UTF-8''..%2F..%2F.bashrc")});
  struct Case {
    std::string url;
    std::optional<std::string> filename;
    std::string expected;
  };
  const Case cases[] = {
      {server_.url("/up"), std::nullopt, ".._.._x"},
      {server_.url("/abs"), std::nullopt, "_etc_passwd"},
      {server_.url("/ctl"), std::nullopt, "evil.txt"},
      {server_.url("/dev"), std::nullopt, "_NUL.txt"},
      {server_.url("/dots"), std::nullopt, "dots"},  // rejected: the URL names it
      {server_.url("/enc"), std::nullopt, ".._.._.bashrc"},
      {server_.url("/%2e%2e/%2e%2e/"), std::nullopt, "download_1.bin"},
      {server_.url("/up"), "../../../etc/cron.d/x", ".._.._.._etc_cron.d_x"},
      {server_.url("/up"), "..", "download.bin"},
  };
  for (const Case& c : cases) {
    const DownloadItem item = add({.url = c.url, .filename = c.filename});
    EXPECT_EQ(item.filename, c.expected) << c.url;
    // Whatever the input, the file's parent must be exactly the chosen folder, and its last
    // component must equal the item's filename.
    EXPECT_EQ(fs::path(item.save_path).parent_path(), folder()) << item.save_path;
    EXPECT_EQ(fs::path(item.save_path).filename().string(), item.filename);
  }
}

}  // namespace
