// dz_many: downloads many URLs through the download manager's queue, the way the program does
// (add with a probe, then the queue runs at most N at a time), and reports the outcome. For
// benchmarks only.
//
//   dz_many LIST FOLDER [--concurrent N] [--chunks C] [--batch B] [--add-only 1]
//
// LIST holds one URL a line. The URLs are added the way an imported list is, B to a batch
// (add_batch_downloads; default 500). Prints "add_seconds=A transfer_seconds=T max_poll_ms=P":
// the adds (probes included), the transfers from the start of the queue until every download
// ended, and the longest copy of the whole list taken every 100 ms meanwhile (what the page's
// poll waits for). With --add-only 1 only the adds run (add_seconds alone). With
// DZ_BENCH_ROOTS=FILE the PEM roots in FILE are trusted too (bench_roots.h). Exit status 0 when
// every download ended Completed. The manager keeps its state in a temporary data directory that
// is removed afterwards.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_roots.h"
#include "download_manager/download_manager.h"
#include "support/manager_access.h"

namespace {

int usage() {
  std::fputs("usage: dz_many LIST FOLDER [--concurrent N] [--chunks C]\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return usage();
  if (!dz::bench::trust_bench_roots()) return 2;
  std::uint64_t concurrent = 5;
  std::optional<std::uint64_t> chunks;
  std::size_t batch = 500;
  bool add_only = false;
  for (int i = 3; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    const std::string value = argv[i + 1];
    if (flag == "--concurrent") {
      concurrent = std::stoull(value);
    } else if (flag == "--chunks") {
      chunks = std::stoull(value);
    } else if (flag == "--batch") {
      batch = std::max<std::size_t>(1, std::stoull(value));
    } else if (flag == "--add-only") {
      add_only = value == "1";
    } else {
      return usage();
    }
  }
  std::vector<std::string> urls;
  {
    std::ifstream list(argv[1]);
    for (std::string line; std::getline(list, line);) {
      if (!line.empty()) urls.push_back(line);
    }
  }

  namespace fs = std::filesystem;
  using Clock = std::chrono::steady_clock;
  auto seconds = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };
  char data_template[] = "/tmp/dz-many-XXXXXX";
  if (!::mkdtemp(data_template)) return 1;
  const fs::path data_dir(data_template);
  int exit_code = 1;
  {
    auto created = dz::DownloadManager::with_paths(data_dir / "downloads_state.json",
                                                   data_dir / "settings.json");
    auto& manager = *created.manager;
    dz::test::write_settings(
        manager, [&](dz::QueueSettings& s) { s.max_concurrent_downloads = concurrent; });
    auto loop = dz::DownloadManager::start_scheduler_and_queue_loop(
        created.manager, std::move(created.queue_trigger));

    const auto add_start = Clock::now();
    std::vector<dz::AddDownloadRequest> requests;
    for (std::size_t next = 0; next < urls.size(); next += batch) {
      requests.clear();
      for (std::size_t i = next; i < std::min(urls.size(), next + batch); ++i) {
        dz::AddDownloadRequest request;
        request.url = urls[i];
        request.save_dir = argv[2];
        request.chunks_count = chunks;
        request.start_now = false;
        requests.push_back(std::move(request));
      }
      manager.add_batch_downloads(requests);
    }
    const auto started = Clock::now();
    if (add_only) {
      std::printf("add_seconds=%.3f added=%zu\n", seconds(started - add_start), urls.size());
      exit_code = 0;
    } else {
      manager.resume_all();

      double max_poll_ms = 0;
      auto next_poll = Clock::now();
      for (;;) {
        // The page's poll: a copy of the whole list, timed, every 100 ms.
        if (Clock::now() >= next_poll) {
          const auto poll_start = Clock::now();
          const auto list = manager.downloads();
          max_poll_ms = std::max(max_poll_ms, 1000.0 * seconds(Clock::now() - poll_start));
          next_poll = poll_start + std::chrono::milliseconds(100);
        }
        // The end (nothing Downloading, Queued or Scheduled) is looked for every 10 ms, so the
        // wall time is not rounded up to the poll; through the counts, since copying a long list
        // 100 times a second costs CPU that the program itself never spends.
        const dz::GlobalStats stats = manager.get_global_stats();
        if (stats.active_downloads_count == 0 && stats.queued_downloads_count == 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      const auto ended_at = Clock::now();
      std::size_t completed = 0;
      for (const auto& item : manager.downloads()) {
        if (item.status == dz::DownloadStatus::Completed) ++completed;
      }
      std::printf("add_seconds=%.3f transfer_seconds=%.3f max_poll_ms=%.1f completed=%zu/%zu\n",
                  seconds(started - add_start), seconds(ended_at - started), max_poll_ms, completed,
                  urls.size());
      if (completed == urls.size()) {
        exit_code = 0;
      } else {
        for (const auto& item : manager.downloads()) {
          if (item.status != dz::DownloadStatus::Completed) {
            std::fprintf(stderr, "%s: %s\n", item.url.c_str(),
                         item.error_message.value_or("(no message)").c_str());
          }
        }
      }
      // A run's last save may still be on its way when the list already shows its end.
      const auto deadline = Clock::now() + std::chrono::seconds(5);
      while (Clock::now() < deadline &&
             !dz::test::with_task_map(manager, [](const auto& tasks) { return tasks.empty(); })) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      manager.flush_state();  // what the program writes at its exit
    }
    loop.request_stop();
  }
  std::error_code ignored;
  fs::remove_all(data_dir, ignored);
  return exit_code;
}
