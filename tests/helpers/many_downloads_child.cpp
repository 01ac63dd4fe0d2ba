// The allowed maximum of downloads in a process of its own, under the usual soft limit of 1,024
// open files: it sets that limit, raises it the way the program does at start when told to,
// opens the data directory with at most 20 downloads at once, adds 20 downloads of
// <url>/f0 .. <url>/f19 into <save dir> with 32 chunks each, and waits until every one has ended.
// It writes a line "<status> <error text>" as each download ends, and a last line "peak <n>":
// the most descriptors it was seen holding at once (counted in /proc/self/fd).
//
//   dz_many_downloads_child <data dir> <url> <save dir> <raise | keep>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/open_files_limit.h"
#include "download_manager/download_manager.h"

namespace {

constexpr int kDownloads = 20;
constexpr std::uint64_t kChunks = 32;
constexpr rlim_t kUsualSoftLimit = 1024;

std::size_t open_descriptors() {
  std::size_t count = 0;
  std::error_code error;
  for (std::filesystem::directory_iterator it("/proc/self/fd", error), end; !error && it != end;
       it.increment(error)) {
    ++count;
  }
  return count;
}

bool ended(const std::optional<dz::DownloadItem>& item) {
  return !item || item->status == dz::DownloadStatus::Completed ||
         item->status == dz::DownloadStatus::Failed;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fputs("usage: dz_many_downloads_child <data dir> <url> <save dir> <raise | keep>\n",
               stderr);
    return 2;
  }
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_max < kUsualSoftLimit) return 3;
  limit.rlim_cur = kUsualSoftLimit;
  if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return 3;
  if (std::string(argv[4]) == "raise") (void)dz::raise_open_files_limit();

  const std::filesystem::path data_dir = argv[1];
  auto created = dz::DownloadManager::with_paths(
      data_dir / "downloads_state.json", data_dir / "settings.json",
      dz::KnownFolders::fixed(data_dir, std::filesystem::path(argv[3])), dz::Timing{});
  dz::QueueSettings settings = created.manager->settings();
  settings.max_concurrent_downloads = kDownloads;
  settings.default_chunks_count = kChunks;
  if (!created.manager->update_settings(settings)) return 4;
  auto loop = dz::DownloadManager::start_scheduler_and_queue_loop(created.manager,
                                                                  std::move(created.queue_trigger));

  std::vector<std::string> ids;
  for (int i = 0; i < kDownloads; ++i) {
    dz::AddDownloadRequest request;
    request.url = std::string(argv[2]) + "/f" + std::to_string(i);
    request.save_dir = argv[3];
    request.chunks_count = kChunks;
    request.start_now = true;
    ids.push_back(created.manager->add_download(request).id);
  }

  std::size_t peak = open_descriptors();
  std::vector<bool> told(ids.size(), false);
  for (std::size_t left = ids.size(); left > 0;) {
    peak = std::max(peak, open_descriptors());
    for (std::size_t i = 0; i < ids.size(); ++i) {
      const auto item = created.manager->get_download(ids[i]);
      if (told[i] || !ended(item)) continue;
      told[i] = true;
      --left;
      std::printf("%s %s\n", item ? dz::to_string(item->status).data() : "Gone",
                  item ? item->error_message.value_or("").c_str() : "");
      std::fflush(stdout);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::printf("peak %zu\n", peak);
  std::fflush(stdout);
  created.manager->flush_state();
  std::_Exit(0);  // running threads (the queue loop) are not waited for
}
