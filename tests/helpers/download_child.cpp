// A download manager in a process of its own, for the crash tests: it opens the data directory,
// adds one download of <url> into <save dir> (4 chunks), starts the scheduler-and-queue loop and
// runs until it is killed. Lines on standard input act on that download: "pause" pauses it,
// "resume" resumes it; at the end of the input it simply goes on running. With a fourth argument
// the process kills itself (SIGKILL) around the making of its target file: "before-create" just
// before the file is made, "after-create" right after, "after-first-write" right after the first
// bytes went into it.
//
//   dz_download_child <data dir> <url> <save dir> [before-create | after-create |
//                                                  after-first-write]
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>

#include "download_manager/download_manager.h"
#include "transfer/file_calls.h"

namespace {

int die_before_create(const char*, int, mode_t) {
  ::raise(SIGKILL);
  return -1;
}

int die_after_create(const char* path, int flags, mode_t mode) {
  if (::open(path, flags, mode) >= 0) ::raise(SIGKILL);
  return -1;
}

ssize_t die_after_first_write(int fd, const void* data, std::size_t size, off_t offset) {
  if (::pwrite(fd, data, size, offset) > 0) ::raise(SIGKILL);
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) {
    std::fputs(
        "usage: dz_download_child <data dir> <url> <save dir> [before-create | after-create | "
        "after-first-write]\n",
        stderr);
    return 2;
  }
  const std::string moment = argc == 5 ? argv[4] : "";
  dz::CreateCall death = moment == "before-create"  ? &die_before_create
                         : moment == "after-create" ? &die_after_create
                                                    : nullptr;
  const dz::ScopedFileCalls dying(moment == "after-first-write" ? &die_after_first_write : nullptr,
                                  nullptr, death);
  const std::filesystem::path data_dir = argv[1];
  // Short progress windows, so positions reach the list while the replies still flow.
  dz::Timing timing;
  timing.transfer.progress_window = std::chrono::milliseconds(20);
  auto created = dz::DownloadManager::with_paths(
      data_dir / "downloads_state.json", data_dir / "settings.json",
      dz::KnownFolders::fixed(data_dir, std::filesystem::path(argv[3])), std::move(timing));
  auto loop = dz::DownloadManager::start_scheduler_and_queue_loop(created.manager,
                                                                  std::move(created.queue_trigger));

  dz::AddDownloadRequest request;
  request.url = argv[2];
  request.save_dir = argv[3];
  request.chunks_count = 4;
  request.start_now = true;
  const std::string id = created.manager->add_download(request).id;

  for (std::string line; std::getline(std::cin, line);) {
    if (line == "pause") created.manager->pause_download(id);
    if (line == "resume") created.manager->resume_download(id);
  }
  for (;;) pause();
}
