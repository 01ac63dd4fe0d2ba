/*
 * Drives the calls a run makes to the manager's transfer host against a single download in the
 * manager's list: chunk and single-stream progress, chunk completion, completion and failure.
 * Progress reports recompute downloaded_bytes, speed_bps and eta_seconds from all of the chunks
 * and never save. completed and failed set a final state and ask for a save that, under the
 * fixture's hour-long delay, reaches disk only through flush_state. The last test writes extreme
 * speeds to the state file and checks that the list they produce is saved in a form a restarted
 * manager still loads.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "download_manager/download_manager.h"
#include "download_manager/manager_transfer_host.h"
#include "store/state_file_text.h"
#include "support/files.h"
#include "support/manager_access.h"
#include "support/sandbox.h"

namespace {

namespace fs = std::filesystem;
using dz::ChunkInfo;
using dz::ChunkStatus;
using dz::DownloadItem;
using dz::DownloadStatus;

ChunkInfo chunk(std::uint64_t index, std::uint64_t start, std::uint64_t end, std::uint64_t current,
                ChunkStatus status = ChunkStatus::Pending, double speed = 0.0) {
  return ChunkInfo{index, start, end, current, speed, status};
}

// A manager over a sandboxed data directory holding one download "d" (total 100 bytes, two
// chunks 0..49 and 50..99) that tests adjust before use.
class Progress : public ::testing::Test {
 protected:
  void SetUp() override {
    // The terminal operations' saves wait for flush_state() (see saved()).
    dz::Timing timing;
    // An hour's delay keeps deferred saves off disk until saved() flushes them, so on_disk() can
    // tell a deferred save from none.
    timing.deferred_save_delay = std::chrono::hours(1);
    // Only the manager of with_paths's result is kept.
    manager_ = dz::DownloadManager::with_paths(
                   box_ / "downloads_state.json", box_ / "settings.json",
                   dz::KnownFolders::fixed(std::nullopt, box_.path()), std::move(timing))
                   .manager;
    DownloadItem item;
    item.id = "d";
    item.url = "http://127.0.0.1/f";
    item.filename = "f.bin";
    item.save_path = (box_ / "f.bin").string();
    item.total_bytes = 100;
    item.status = DownloadStatus::Downloading;
    item.chunks_count = 2;
    item.supports_ranges = true;
    // Each chunk's position is at its own start, so the download begins with nothing downloaded.
    item.chunks = {chunk(0, 0, 49, 0), chunk(1, 50, 99, 50)};
    set(item);
  }

  // Replaces the whole list with item through the test access helper.
  void set(const DownloadItem& item) {
    dz::test::write_list(*manager_, [&](std::vector<DownloadItem>& items) { items = {item}; });
  }
  template <typename F>
  void edit(F&& fn) {
    // Applies fn to the first download, the only one this fixture holds.
    dz::test::write_list(*manager_, [&](std::vector<DownloadItem>& items) { fn(items.front()); });
  }
  DownloadItem item() const { return manager_->downloads().front(); }
  // How the manager's runs report.
  dz::ManagerTransferHost host() { return manager_->transfer_host(); }
  bool on_disk() const { return fs::exists(box_ / "downloads_state.json"); }
  // Whether the state file is there once every save asked for, deferred ones included, is done.
  bool saved() const {
    // flush_state finishes the deferred saves first, so a false answer means no save was asked for
    // at all.
    manager_->flush_state();
    return on_disk();
  }

  dz::test::Sandbox box_;
  std::shared_ptr<dz::DownloadManager> manager_;
};

// Downloaded bytes are the sum of each chunk's current minus start (30 + 10 = 40), and the
// download's speed is the sum of the chunk speeds (20 + 5 = 25).
TEST_F(Progress, ChunkReportRecomputesTotalsFromEveryChunk) {
  host().chunk_progress("d", 0, 30, 20.0);
  host().chunk_progress("d", 1, 60, 5.0);
  const auto d = item();
  EXPECT_EQ(d.chunks[0].current_byte, 30u);
  // A report moves a Pending chunk to Downloading.
  EXPECT_EQ(d.chunks[0].status, ChunkStatus::Downloading);
  EXPECT_EQ(d.chunks[1].current_byte, 60u);
  EXPECT_EQ(d.downloaded_bytes, 40u);
  EXPECT_EQ(d.speed_bps, 25.0);
  EXPECT_EQ(d.eta_seconds, 2u);  // 60 bytes left at 25 B/s, truncated
  EXPECT_EQ(d.status, DownloadStatus::Downloading);
  EXPECT_FALSE(saved()) << "progress is never saved";
}

TEST_F(Progress, RemainingTimeRules) {
  struct Case {
    const char* name;
    DownloadStatus status;
    std::uint64_t total;
    double speed;
    std::uint64_t eta;
  };
  // Eta is nonzero only for a Downloading download of known size at a positive speed. 60 bytes
  // left at 20 B/s gives 3 after truncation, and a quotient too large for uint64 saturates at its
  // maximum.
  const Case cases[] = {
      {"40 of 100 at 20 B/s", DownloadStatus::Downloading, 100, 20.0, 3},
      {"no speed", DownloadStatus::Downloading, 100, 0.0, 0},
      {"queued", DownloadStatus::Queued, 100, 20.0, 0},
      {"unknown size", DownloadStatus::Downloading, 0, 20.0, 0},
      {"tiny speed saturates", DownloadStatus::Downloading,
       std::numeric_limits<std::uint64_t>::max(), 1e-300,
       std::numeric_limits<std::uint64_t>::max()},
  };
  for (const auto& c : cases) {
    edit([&](DownloadItem& d) {
      d.status = c.status;
      d.total_bytes = c.total;
      // Chunk 0 at 40 and chunk 1 at its start, so each case counts 40 bytes whatever the status.
      d.chunks = {chunk(0, 0, 49, 40), chunk(1, 50, 99, 50)};
    });
    host().chunk_progress("d", 0, 40, c.speed);
    EXPECT_EQ(item().eta_seconds, c.eta) << c.name;
    EXPECT_EQ(item().downloaded_bytes, 40u) << c.name;
  }
}

// A Completed chunk ignores reports without any totals being recomputed.
TEST_F(Progress, ChunkReportsAreIgnoredForFinishedChunksAndDownloads) {
  edit([](DownloadItem& d) {
    d.chunks[0] = chunk(0, 0, 49, 10, ChunkStatus::Completed);
    d.downloaded_bytes = 77;  // stale on purpose: an ignored report must not recompute it
  });
  host().chunk_progress("d", 0, 45, 9.0);
  EXPECT_EQ(item().chunks[0].current_byte, 10u);
  EXPECT_EQ(item().downloaded_bytes, 77u);

  // In a Completed or Failed download both chunk and single-stream reports are ignored.
  for (auto status : {DownloadStatus::Completed, DownloadStatus::Failed}) {
    edit([&](DownloadItem& d) { d.status = status; });
    host().chunk_progress("d", 1, 70, 9.0);
    host().single_progress("d", 70, 9.0);
    EXPECT_EQ(item().chunks[1].current_byte, 50u) << to_string(status);
    EXPECT_EQ(item().downloaded_bytes, 77u) << to_string(status);
  }
}

// Chunks left Failed by an earlier run take reports again and return to Downloading: 30 + 30 = 60
// bytes at 4 + 6 = 10 B/s.
TEST_F(Progress, ChunksAFailedRunLeftCountInTheNextRun) {
  // The failed run left chunk 0 Failed at 10 and chunk 1 Failed at 60; the download runs again.
  edit([](DownloadItem& d) {
    d.chunks = {chunk(0, 0, 49, 10, ChunkStatus::Failed),
                chunk(1, 50, 99, 60, ChunkStatus::Failed)};
    d.downloaded_bytes = 20;
  });
  host().chunk_progress("d", 0, 30, 4.0);
  host().chunk_progress("d", 1, 80, 6.0);
  const auto d = item();
  EXPECT_EQ(d.chunks[0].current_byte, 30u);
  EXPECT_EQ(d.chunks[1].current_byte, 80u);
  EXPECT_EQ(d.chunks[0].status, ChunkStatus::Downloading);
  EXPECT_EQ(d.chunks[1].status, ChunkStatus::Downloading);
  EXPECT_EQ(d.downloaded_bytes, 60u);
  EXPECT_EQ(d.speed_bps, 10.0);
}

// In a Paused download a report moves the position but sets neither the chunk's speed nor its
// status; total speed and eta stay zero.
TEST_F(Progress, ReportWhilePausedKeepsPositionWithoutSpeed) {
  edit([](DownloadItem& d) { d.status = DownloadStatus::Paused; });
  host().chunk_progress("d", 0, 25, 50.0);
  const auto d = item();
  EXPECT_EQ(d.chunks[0].current_byte, 25u);
  EXPECT_EQ(d.chunks[0].speed_bps, 0.0);
  EXPECT_EQ(d.chunks[0].status, ChunkStatus::Pending);
  EXPECT_EQ(d.downloaded_bytes, 25u);
  EXPECT_EQ(d.speed_bps, 0.0);
  EXPECT_EQ(d.eta_seconds, 0u);
}

// An index with no chunk moves no chunk, yet totals are recomputed. Chunk 0 gives 20, chunk 1
// counts as zero rather than a wrapped value, and 80 bytes left at 4 + 6 = 10 B/s give eta 8.
TEST_F(Progress, ReportForUnknownChunkStillRecomputesTotals) {
  edit([](DownloadItem& d) {
    d.chunks = {chunk(0, 0, 49, 20, ChunkStatus::Downloading, 4.0),
                chunk(1, 50, 99, 40, ChunkStatus::Downloading, 6.0)};  // below its start
  });
  host().chunk_progress("d", 7, 99, 1000.0);
  const auto d = item();
  EXPECT_EQ(d.downloaded_bytes, 20u) << "a position below the start adds nothing";
  EXPECT_EQ(d.speed_bps, 10.0);
  EXPECT_EQ(d.eta_seconds, 8u);
}

// With no chunks the summed speed is negative zero, equal to 0.0 but with its sign bit set; in a
// Paused download it is a plain zero.
TEST_F(Progress, DownloadWithoutChunksReportsNegativeZeroSpeed) {
  edit([](DownloadItem& d) { d.chunks.clear(); });
  host().chunk_progress("d", 0, 5, 3.0);
  EXPECT_EQ(item().downloaded_bytes, 0u);
  EXPECT_EQ(item().speed_bps, 0.0);
  EXPECT_TRUE(std::signbit(item().speed_bps));
  EXPECT_EQ(item().eta_seconds, 0u);

  edit([](DownloadItem& d) { d.status = DownloadStatus::Paused; });
  host().chunk_progress("d", 0, 5, 3.0);
  EXPECT_FALSE(std::signbit(item().speed_bps));
}

// With a lone chunk, single_progress sets that chunk's position, speed and status even though it
// had Failed; 600 bytes left at 100 B/s give eta 6.
TEST_F(Progress, SingleReportMovesTheOnlyChunkWhateverItsStatus) {
  edit([](DownloadItem& d) {
    d.total_bytes = 1000;
    d.chunks = {chunk(0, 0, 999, 0, ChunkStatus::Failed)};
  });
  host().single_progress("d", 400, 100.0);
  auto d = item();
  EXPECT_EQ(d.downloaded_bytes, 400u);
  EXPECT_EQ(d.speed_bps, 100.0);
  EXPECT_EQ(d.eta_seconds, 6u);
  EXPECT_EQ(d.chunks[0].current_byte, 400u);
  EXPECT_EQ(d.chunks[0].speed_bps, 100.0);
  EXPECT_EQ(d.chunks[0].status, ChunkStatus::Downloading);

  // Several chunks: only the download's numbers move.
  edit([](DownloadItem& e) { e.chunks = {chunk(0, 0, 499, 0), chunk(1, 500, 999, 500)}; });
  host().single_progress("d", 600, 100.0);
  d = item();
  EXPECT_EQ(d.downloaded_bytes, 600u);
  EXPECT_EQ(d.chunks[0].current_byte, 0u);
  EXPECT_EQ(d.chunks[1].current_byte, 500u);
}

// chunk_done looks at no status. The Failed chunk becomes Completed at 100 with zero speed.
// Downloaded becomes 0 + 50 = 50, the download's speed and eta are left as they were, and nothing
// is saved.
TEST_F(Progress, ChunkCompletionIgnoresStatusesAndKeepsSpeed) {
  edit([](DownloadItem& d) {
    d.status = DownloadStatus::Paused;
    d.speed_bps = 12.0;
    d.eta_seconds = 9;
    d.chunks[1] = chunk(1, 50, 99, 60, ChunkStatus::Failed, 3.0);
  });
  host().chunk_done("d", 1, 100);
  const auto d = item();
  EXPECT_EQ(d.chunks[1].current_byte, 100u);
  EXPECT_EQ(d.chunks[1].status, ChunkStatus::Completed);
  EXPECT_EQ(d.chunks[1].speed_bps, 0.0);
  EXPECT_EQ(d.downloaded_bytes, 50u);
  EXPECT_EQ(d.speed_bps, 12.0);
  EXPECT_EQ(d.eta_seconds, 9u);
  EXPECT_EQ(d.status, DownloadStatus::Paused);
  EXPECT_FALSE(saved());
}

TEST_F(Progress, CompletionChecksTheFileLength) {
  struct Case {
    const char* name;
    std::uint64_t total;
    std::size_t file_length;
    DownloadStatus status;
    std::string error;
  };
  // completed compares the file's length on disk with total_bytes when the total is known; a zero
  // total accepts any length.
  const Case cases[] = {
      {"exact length", 1000, 1000, DownloadStatus::Completed, ""},
      {"one byte short", 1000, 999, DownloadStatus::Failed,
       "File size mismatch: expected 1000 bytes, got 999 bytes on disk"},
      {"one byte long", 1000, 1001, DownloadStatus::Failed,
       "File size mismatch: expected 1000 bytes, got 1001 bytes on disk"},
      {"unknown size", 0, 1234, DownloadStatus::Completed, ""},
  };
  for (const auto& c : cases) {
    // Removing the state file first lets saved() show that this case's completion saved.
    fs::remove(box_ / "downloads_state.json");
    edit([&](DownloadItem& d) {
      d.status = DownloadStatus::Paused;  // the terminal operations look at no status
      d.total_bytes = c.total;
      d.downloaded_bytes = 700;
      d.speed_bps = 5.0;
      d.eta_seconds = 3;
      d.completed_at.reset();
      d.error_message.reset();
      // Chunk 0 is full and chunk 1 is still running at 700, so a success must mark chunk 1
      // Completed while keeping its position.
      d.chunks = {chunk(0, 0, 499, 500, ChunkStatus::Completed),
                  chunk(1, 500, 999, 700, ChunkStatus::Downloading, 5.0)};
    });
    dz::test::write_file(box_ / "f.bin", std::string(c.file_length, 'x'));
    host().completed("d");
    const auto d = item();
    EXPECT_EQ(d.status, c.status) << c.name;
    EXPECT_EQ(d.speed_bps, 0.0) << c.name;
    EXPECT_EQ(d.eta_seconds, 0u) << c.name;
    EXPECT_TRUE(saved()) << c.name;
    if (c.status == DownloadStatus::Completed) {
      EXPECT_FALSE(d.error_message) << c.name;
      // On success downloaded_bytes becomes the total, or keeps 700 when the total is unknown.
      EXPECT_EQ(d.downloaded_bytes, c.total > 0 ? c.total : 700u) << c.name;
      EXPECT_TRUE(d.completed_at) << c.name;
      for (const auto& ch : d.chunks) {
        EXPECT_EQ(ch.status, ChunkStatus::Completed) << c.name;
        EXPECT_EQ(ch.speed_bps, 0.0) << c.name;
      }
      EXPECT_EQ(d.chunks[1].current_byte, 700u) << c.name << ": positions stay";
    } else {
      EXPECT_EQ(d.error_message.value_or(""), c.error) << c.name;
      EXPECT_EQ(d.downloaded_bytes, 700u) << c.name;
      EXPECT_FALSE(d.completed_at) << c.name;
      EXPECT_EQ(d.chunks[1].status, ChunkStatus::Downloading) << c.name;
    }
  }
}

TEST_F(Progress, CompletionOfAVanishedFileFails) {
  // A missing file fails the completion whether or not the size is known, and the message names
  // the save path.
  for (std::uint64_t total : {std::uint64_t{100}, std::uint64_t{0}}) {
    edit([&](DownloadItem& d) {
      d.status = DownloadStatus::Downloading;
      d.total_bytes = total;
    });
    host().completed("d");  // no file was ever written at save_path
    const auto d = item();
    EXPECT_EQ(d.status, DownloadStatus::Failed) << total;
    EXPECT_EQ(d.error_message.value_or(""),
              "Downloaded file no longer exists: " + (box_ / "f.bin").string());
    EXPECT_FALSE(d.completed_at);
  }
}

// failed overrides even a Completed download and replaces its error. It zeroes the speed and marks
// only the Downloading chunk Failed, keeping its position, while Completed and Pending chunks keep
// their status.
TEST_F(Progress, FailureMarksOnlyRunningChunksFailed) {
  edit([](DownloadItem& d) {
    d.status = DownloadStatus::Completed;
    d.error_message = "earlier";
    d.speed_bps = 8.0;
    d.chunks = {chunk(0, 0, 32, 33, ChunkStatus::Completed),
                chunk(1, 33, 65, 40, ChunkStatus::Downloading, 8.0),
                chunk(2, 66, 99, 66, ChunkStatus::Pending)};
  });
  host().failed("d", "Chunk #2 write error: No space left on device");
  const auto d = item();
  EXPECT_EQ(d.status, DownloadStatus::Failed);
  EXPECT_EQ(d.error_message.value_or(""), "Chunk #2 write error: No space left on device");
  EXPECT_EQ(d.speed_bps, 0.0);
  EXPECT_EQ(d.chunks[0].status, ChunkStatus::Completed);
  EXPECT_EQ(d.chunks[1].status, ChunkStatus::Failed);
  EXPECT_EQ(d.chunks[1].speed_bps, 0.0);
  EXPECT_EQ(d.chunks[1].current_byte, 40u);
  EXPECT_EQ(d.chunks[2].status, ChunkStatus::Pending);
  EXPECT_TRUE(saved());
}

TEST_F(Progress, UnknownIdChangesNothingButTerminalOperationsStillSave) {
  const auto before = item();
  // Ids match exactly, so "D" finds nothing, and the progress calls and chunk_done leave the list
  // alone and ask for no save.
  host().chunk_progress("D", 0, 10, 1.0);
  host().single_progress("D", 10, 1.0);
  host().chunk_done("D", 0, 50);
  EXPECT_EQ(item(), before);
  EXPECT_FALSE(saved());
  // failed and completed still ask for a save even though nothing changed.
  host().failed("D", "x");
  EXPECT_FALSE(on_disk()) << "nobody waits for a terminal state: its save is deferred";
  EXPECT_TRUE(saved());
  fs::remove(box_ / "downloads_state.json");
  host().completed("D");
  EXPECT_TRUE(saved()) << "an unchanged list is written again when its file is gone";
  EXPECT_EQ(item(), before);
}

// Any finite speed is a valid state file, so huge ones may come from one. Whatever the list then
// computes from them must be saved in a form the next start reads: a start that cannot read the
// state file sets the whole list aside.
TEST_F(Progress, ExtremeSpeedsAreSavedInAFormTheNextStartReads) {
  constexpr double kMax = std::numeric_limits<double>::max();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    double loaded_speed;  // of the two Completed chunks, as the state file holds it
    std::function<void(dz::DownloadManager&)> report;  // through the manager's transfer host
    double expected_speed;
  };
  // Sums of two loaded 1e308 or -max speeds overflow and are held at the largest finite magnitude,
  // an infinite report is held the same way, and a NaN report gives a total of zero.
  const Case cases[] = {
      {"two loaded 1e308 chunks and a report", 1e308,
       [](dz::DownloadManager& m) { m.transfer_host().chunk_progress("d", 2, 250, 1.0); }, kMax},
      {"two loaded -max chunks and a report", -kMax,
       [](dz::DownloadManager& m) { m.transfer_host().chunk_progress("d", 2, 250, -kMax); }, -kMax},
      {"an infinite reported speed", 0.0,
       [](dz::DownloadManager& m) { m.transfer_host().chunk_progress("d", 2, 250, kInf); }, kMax},
      {"a NaN reported speed", 0.0,
       [](dz::DownloadManager& m) { m.transfer_host().chunk_progress("d", 2, 250, std::nan("")); },
       0.0},
      {"an infinite single-stream speed", 1e308,
       [](dz::DownloadManager& m) { m.transfer_host().single_progress("d", 250, kInf); }, kMax},
  };
  for (const auto& c : cases) {
    DownloadItem loaded = item();
    loaded.total_bytes = 300;
    loaded.chunks_count = 3;
    loaded.chunks = {chunk(0, 0, 99, 100, ChunkStatus::Completed, c.loaded_speed),
                     chunk(1, 100, 199, 200, ChunkStatus::Completed, c.loaded_speed),
                     chunk(2, 200, 299, 200, ChunkStatus::Pending)};
    const std::string state = box_ / "downloads_state.json";
    // The state file is written as a previous run would leave it, so the new manager loads the
    // huge speeds from disk.
    dz::test::write_file(state, dz::state_file_text({loaded}));
    auto manager =
        dz::DownloadManager::with_paths(state, box_ / "settings.json",
                                        dz::KnownFolders::fixed(std::nullopt, box_.path()))
            .manager;
    ASSERT_EQ(manager->downloads().size(), 1u) << c.name;
    // In a Paused download a report sets no speed, so the loaded download is made Downloading
    // first.
    dz::test::write_list(*manager, [](std::vector<DownloadItem>& items) {
      items.front().status = DownloadStatus::Downloading;
    });

    c.report(*manager);
    const DownloadItem running = manager->downloads().front();
    EXPECT_EQ(running.speed_bps, c.expected_speed) << c.name;
    // Writes the state file at once, with no deferred delay to wait for.
    manager->save_state();

    // The saved text must read back with the same total speed and chunks that the running list
    // held.
    const auto reread = dz::read_state_file(dz::test::read_file(state));
    ASSERT_TRUE(reread.ok()) << c.name << ": " << reread.error();
    EXPECT_EQ(reread->front().speed_bps, c.expected_speed) << c.name;
    EXPECT_EQ(reread->front().chunks, running.chunks) << c.name;
    const auto restarted =
        dz::DownloadManager::with_paths(state, box_ / "settings.json",
                                        dz::KnownFolders::fixed(std::nullopt, box_.path()))
            .manager;
    EXPECT_EQ(restarted->downloads().size(), 1u) << c.name << ": the list was set aside";
  }
}

}  // namespace
