// dz_pause: starts one download through the download manager's queue and, once M MiB are on
// disk, times pausing it: the pause waits for the stopped run and flushes the file's data before
// it saves. For benchmarks only.
//
//   dz_pause URL FOLDER [--chunks N] [--at-mib M]
//
// Prints "pause_seconds=S dirty_kib_before=D dirty_kib_after=A" (the system's dirty page cache
// from /proc/meminfo around the pause). The manager keeps its state in a temporary data
// directory that is removed afterwards; the partial file stays in FOLDER.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "download_manager/download_manager.h"

namespace {

int usage() {
  std::fputs("usage: dz_pause URL FOLDER [--chunks N] [--at-mib M]\n", stderr);
  return 2;
}

long dirty_kib() {
  std::ifstream meminfo("/proc/meminfo");
  std::string key;
  long value = 0;
  std::string unit;
  while (meminfo >> key >> value >> unit) {
    if (key == "Dirty:") return value;
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return usage();
  dz::AddDownloadRequest request;
  request.url = argv[1];
  request.save_dir = argv[2];
  request.start_now = true;
  std::uint64_t at_mib = 512;
  for (int i = 3; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    const std::string value = argv[i + 1];
    if (flag == "--chunks") {
      request.chunks_count = std::stoull(value);
    } else if (flag == "--at-mib") {
      at_mib = std::stoull(value);
    } else {
      return usage();
    }
  }

  namespace fs = std::filesystem;
  char data_template[] = "/tmp/dz-pause-XXXXXX";
  if (!::mkdtemp(data_template)) return 1;
  const fs::path data_dir(data_template);
  int exit_code = 1;
  {
    auto created = dz::DownloadManager::with_paths(data_dir / "downloads_state.json",
                                                   data_dir / "settings.json");
    auto& manager = *created.manager;
    auto loop = dz::DownloadManager::start_scheduler_and_queue_loop(
        created.manager, std::move(created.queue_trigger));
    const dz::DownloadItem added = manager.add_download(request);

    const std::uint64_t target = at_mib * 1024 * 1024;
    for (;;) {
      const auto item = manager.get_download(added.id);
      if (!item || item->status == dz::DownloadStatus::Completed ||
          item->status == dz::DownloadStatus::Failed) {
        std::fputs("The download ended before the pause point\n", stderr);
        break;
      }
      if (item->downloaded_bytes >= target) {
        using Clock = std::chrono::steady_clock;
        const long dirty_before = dirty_kib();
        const auto started = Clock::now();
        manager.pause_download(added.id);
        const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
        std::printf("pause_seconds=%.4f dirty_kib_before=%ld dirty_kib_after=%ld\n", seconds,
                    dirty_before, dirty_kib());
        exit_code = 0;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    loop.request_stop();
  }
  std::error_code ignored;
  fs::remove_all(data_dir, ignored);
  return exit_code;
}
