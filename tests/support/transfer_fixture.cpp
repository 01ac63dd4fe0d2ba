/*
 * Sets up tests that run real transfers: a DownloadManager over sandbox paths with fast timings,
 * one download "d" written into its list, and helpers that run the worker for "d" and poll the
 * list. prepare() has to come before run() or run_async(), since the worker finds "d" through the
 * list. store() replaces the whole list with item_ after a test edits it. current() and wait_for()
 * read the list's copy, so edits to item_ count only once stored.
 */
#include "support/transfer_fixture.h"

#include <chrono>
#include <thread>

#include "support/files.h"
#include "support/manager_access.h"

namespace dz::test {

TransferTimings fast_timings() {
  TransferTimings timings;
  timings.backoff_base = std::chrono::milliseconds(1);
  timings.busy_wait_unit = std::chrono::milliseconds(1);
  timings.progress_window = std::chrono::milliseconds(20);
  timings.throttle_slice = std::chrono::milliseconds(100);
  timings.connect_timeout = std::chrono::milliseconds(2000);
  timings.read_timeout = std::chrono::milliseconds(2000);
  return timings;
}

std::vector<ChunkInfo> plan_chunks(std::uint64_t total, std::uint64_t count) {
  // An unknown size yields a single default chunk rather than dividing zero bytes.
  if (total == 0) return {ChunkInfo{}};
  std::vector<ChunkInfo> chunks;
  const std::uint64_t size = total / count;
  for (std::uint64_t i = 0; i < count; ++i) {
    ChunkInfo chunk;
    chunk.index = i;
    chunk.start_byte = i * size;
    // The last chunk absorbs the remainder: total 10, count 3 gives size 3 and chunks 0..2, 3..5,
    // 6..9.
    chunk.end_byte = i + 1 == count ? total - 1 : (i + 1) * size - 1;
    chunk.current_byte = chunk.start_byte;
    chunks.push_back(chunk);
  }
  return chunks;
}

TransferTest::TransferTest() {
  Timing timing;
  timing.transfer = fast_timings();
  // Saves that nobody waits for are written by flush_state() or at the end of the test.
  timing.deferred_save_delay = std::chrono::hours(1);
  manager_ =
      DownloadManager::with_paths(box_ / "downloads_state.json", box_ / "settings.json",
                                  KnownFolders::fixed(std::nullopt, box_.path()), std::move(timing))
          .manager;
}

DownloadItem& TransferTest::prepare(const std::string& path, std::uint64_t total,
                                    std::uint64_t chunks, bool supports_ranges) {
  item_ = DownloadItem{};
  item_.id = "d";
  item_.url = server_.url(path);
  item_.filename = "target.bin";
  item_.save_path = target().string();
  item_.total_bytes = total;
  item_.status = DownloadStatus::Downloading;
  item_.chunks_count = chunks;
  item_.supports_ranges = supports_ranges;
  item_.chunks = plan_chunks(total, chunks);
  store();
  return item_;
}

void TransferTest::store() {
  // The list holds only item_ afterwards, so any earlier items are dropped.
  dz::test::write_list(*manager_, [&](std::vector<DownloadItem>& items) { items = {item_}; });
}

DownloadItem TransferTest::current() const {
  return dz::test::read_list(*manager_, [](const std::vector<DownloadItem>& items) {
    for (const auto& item : items) {
      if (item.id == "d") return item;
    }
    // When "d" is missing, callers get a default item, so conditions see its default fields
    // instead of failing.
    return DownloadItem{};
  });
}

std::string TransferTest::file() const {
  return read_file(target());
}

void TransferTest::run(std::stop_source stop) {
  manager_->run_download_worker("d", std::move(stop));
}

std::jthread TransferTest::run_async(std::stop_source stop) {
  // Capturing the shared_ptr by value keeps the manager alive for as long as the worker thread
  // runs.
  return std::jthread([manager = manager_, stop] { manager->run_download_worker("d", stop); });
}

bool TransferTest::wait_for(const std::function<bool(const DownloadItem&)>& condition) const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    // Each poll takes a fresh copy through current(), so the condition sees the worker's latest
    // saved state.
    if (condition(current())) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

void TransferTest::set_speed_limit(std::optional<std::uint64_t> kbps) {
  dz::test::write_settings(*manager_,
                           [&](QueueSettings& settings) { settings.speed_limit_kbps = kbps; });
}

}  // namespace dz::test
