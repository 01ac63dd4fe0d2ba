// A download manager in a process of its own, for the crash test: it opens the data directory,
// adds one download of <url> into <save dir> (4 chunks), starts the scheduler-and-queue loop and
// runs until it is killed.
//
//   dz_download_child <data dir> <url> <save dir>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "download_manager/download_manager.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fputs("usage: dz_download_child <data dir> <url> <save dir>\n", stderr);
    return 2;
  }
  const std::filesystem::path data_dir = argv[1];
  auto created = dz::DownloadManager::with_paths(
      data_dir / "downloads_state.json", data_dir / "settings.json",
      dz::KnownFolders::fixed(data_dir, std::filesystem::path(argv[3])));
  auto loop = dz::DownloadManager::start_scheduler_and_queue_loop(created.manager,
                                                                  std::move(created.queue_trigger));

  dz::AddDownloadRequest request;
  request.url = argv[2];
  request.save_dir = argv[3];
  request.chunks_count = 4;
  request.start_now = true;
  created.manager->add_download(request);

  for (;;) pause();
}
