// dz-headless: the real download manager, its scheduler-and-queue loop and the command
// dispatcher, driven without a window, for tests and benchmarks (built, not installed).
//
//   dz-headless              JSON lines on standard input and output (see json_lines.h);
//                            exits 0 once the input has ended and every request is answered
//   dz-headless --http PORT  POST /invoke/<cmd> on 127.0.0.1:PORT (0: any free port) until
//                            SIGINT or SIGTERM (see invoke_server.h). Its access token, fresh
//                            for each run, is the one line it writes to standard output; every
//                            request must carry it as "Authorization: Bearer <token>".
//
// The data directory is the desktop program's: $XDG_DATA_HOME/DiroZadorira (or
// ~/.local/share/DiroZadorira), held like the desktop program's: while another program uses it,
// dz-headless exits 1 at once. Opening files and folders answers "no display"; the folder picker
// answers null.
#include <signal.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>

#include "base/open_files_limit.h"
#include "commands/command_dispatcher.h"
#include "download_manager/download_manager.h"
#include "headless/access_policy.h"
#include "headless/invoke_server.h"
#include "headless/json_lines.h"
#include "host/no_window_host.h"
#include "store/data_folder_lock.h"

namespace {

int usage() {
  std::fputs("usage: dz-headless [--http PORT]\n", stderr);
  return 2;
}

std::optional<std::uint16_t> parse_port(std::string_view text) {
  std::uint16_t port = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return port;
}

// Downloads may still be running when the driver is done. Like the desktop program's quit, the
// process ends without waiting for them once the manager's deferred saves are written: every
// state change is saved then, and running transfers resume from their last saved positions next
// time.
[[noreturn]] void end_process(int code) {
  std::fflush(stdout);
  std::cout.flush();
  std::_Exit(code);
}

}  // namespace

int main(int argc, char** argv) {
  // As the desktop program does: the allowed maximum of downloads needs more descriptors than the
  // usual soft limit.
  (void)dz::raise_open_files_limit();

  std::optional<std::uint16_t> http_port;
  if (argc == 3 && std::string_view(argv[1]) == "--http") {
    http_port = parse_port(argv[2]);
    if (!http_port) return usage();
  } else if (argc != 1) {
    return usage();
  }

  // Every thread started from here on inherits the blocked signals; only sigwait() takes them.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  if (http_port) pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  // Like the desktop program, one at a time on a data folder: two would save over each other's
  // list. The lock is held until the process ends.
  const std::filesystem::path data_dir =
      dz::DownloadManager::data_directory(dz::KnownFolders::system());
  dz::DownloadManager::create_data_directory(data_dir);
  static std::optional<dz::DataFolderLock> folder_lock;
  dz::DataFolderLock::Attempt attempt = dz::DataFolderLock::try_lock(data_dir);
  if (attempt.held_elsewhere) {
    std::fprintf(stderr, "dz-headless: another program is using the data folder %s\n",
                 data_dir.c_str());
    return 1;
  }
  folder_lock = std::move(attempt.lock);
  if (folder_lock) (void)folder_lock->record_holder("");

  dz::DownloadManager::Created created = dz::DownloadManager::in_directory(data_dir);
  std::shared_ptr<dz::DownloadManager> manager = created.manager;
  std::jthread queue_loop = dz::DownloadManager::start_scheduler_and_queue_loop(
      manager, std::move(created.queue_trigger));

  dz::NoWindowHost platform;
  dz::CommandDispatcher dispatcher(manager);

  if (!http_port) {
    dz::run_json_lines(std::cin, std::cout, dispatcher, platform);
    manager->flush_state();
    end_process(0);
  }

  auto token = dz::new_access_token();
  if (!token) {
    std::fprintf(stderr, "dz-headless: no access token: %s\n", token.error().c_str());
    return 1;
  }
  dz::InvokeServer server(dispatcher, platform, *token);
  auto port = server.start(*http_port);
  if (!port) {
    std::fprintf(stderr, "dz-headless: cannot listen on 127.0.0.1:%u: %s\n",
                 static_cast<unsigned>(*http_port), port.error().c_str());
    return 1;
  }
  std::printf("%s\n", token->c_str());
  std::fflush(stdout);
  std::fprintf(stderr, "dz-headless: listening on http://127.0.0.1:%u\n",
               static_cast<unsigned>(*port));
  int signal_number = 0;
  sigwait(&stop_signals, &signal_number);
  manager->flush_state();
  end_process(0);
}
