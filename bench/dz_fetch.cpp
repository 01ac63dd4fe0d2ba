// dz_fetch: downloads one URL through the download manager, the way the program does (probe,
// chunk plan, then the transfer worker), and reports the outcome. For benchmarks only.
//
//   dz_fetch URL FOLDER [--chunks N] [--limit KIB_PER_S] [--name FILE]
//
// With DZ_BENCH_ROOTS=FILE the PEM roots in FILE are trusted too (bench_roots.h). Exit status 0
// when the download ended Completed. The manager keeps its state in a temporary
// data directory that is removed afterwards.
#include <unistd.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench_roots.h"
#include "download_manager/download_manager.h"
#include "support/manager_access.h"

namespace {

int usage() {
  std::fputs("usage: dz_fetch URL FOLDER [--chunks N] [--limit KIB_PER_S] [--name FILE]\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return usage();
  if (!dz::bench::trust_bench_roots()) return 2;
  dz::AddDownloadRequest request;
  request.url = argv[1];
  request.save_dir = argv[2];
  request.start_now = false;
  std::optional<std::uint64_t> limit;
  for (int i = 3; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    const std::string value = argv[i + 1];
    if (flag == "--chunks") {
      request.chunks_count = std::stoull(value);
    } else if (flag == "--limit") {
      limit = std::stoull(value);
    } else if (flag == "--name") {
      request.filename = value;
    } else {
      return usage();
    }
  }

  namespace fs = std::filesystem;
  char data_template[] = "/tmp/dz-fetch-XXXXXX";
  if (!::mkdtemp(data_template)) return 1;
  const fs::path data_dir(data_template);
  int exit_code = 1;
  {
    auto created = dz::DownloadManager::with_paths(data_dir / "downloads_state.json",
                                                   data_dir / "settings.json");
    auto& manager = *created.manager;
    dz::test::write_settings(manager, [&](dz::QueueSettings& s) { s.speed_limit_kbps = limit; });

    using Clock = std::chrono::steady_clock;
    const auto added_at = Clock::now();
    const dz::DownloadItem added = manager.add_download(request);
    const auto started_at = Clock::now();
    dz::test::write_list(manager, [&](std::vector<dz::DownloadItem>& items) {
      for (auto& item : items) {
        if (item.id == added.id) item.status = dz::DownloadStatus::Downloading;
      }
    });
    manager.run_download_worker(added.id, std::stop_source());
    const auto ended_at = Clock::now();
    auto seconds = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };

    const auto done = manager.get_download(added.id);
    if (done && done->status == dz::DownloadStatus::Completed) {
      // Machine-readable: the bench script reads transfer_seconds.
      std::printf("completed %s bytes=%llu chunks=%zu probe_seconds=%.4f transfer_seconds=%.4f\n",
                  done->save_path.c_str(), static_cast<unsigned long long>(done->downloaded_bytes),
                  done->chunks.size(), seconds(started_at - added_at),
                  seconds(ended_at - started_at));
      exit_code = 0;
    } else {
      std::fprintf(stderr, "Not completed: %s\n",
                   done ? done->error_message.value_or("(no message)").c_str() : "(gone)");
    }
  }
  std::error_code ignored;
  fs::remove_all(data_dir, ignored);
  return exit_code;
}
