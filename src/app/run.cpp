#include "app/run.h"

#include <pthread.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "app/app_context.h"
#include "app/logging.h"
#include "app/panic.h"
#include "app/shell.h"
#include "base/log.h"
#include "base/open_files_limit.h"
#include "commands/command_dispatcher.h"
#include "download_manager/download_manager.h"
#include "host/host.h"
#include "store/data_folder_lock.h"
#include "store/known_folders.h"

namespace dz {

namespace {

constexpr std::size_t kContextThreadStack = 8 * 1024 * 1024;

// Runs `work` on a thread of its own and forgets it. A panic there ends only that task.
void spawn_task(std::function<void()> work) {
  std::thread([work = std::move(work)] {
    try {
      work();
    } catch (...) {
      report_current_exception();
    }
  }).detach();
}

// Builds the context on a thread of its own with an 8 MiB stack, and waits for it.
AppContext build_context_on_context_thread() {
  struct Job {
    std::optional<AppContext> context;
    bool panicked = false;
  } job;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextThreadStack);
  pthread_t thread;
  const int rc = pthread_create(
      &thread, &attr,
      [](void* arg) -> void* {
        auto* j = static_cast<Job*>(arg);
        pthread_setname_np(pthread_self(), "dz-context");
        try {
          j->context = build_app_context();
        } catch (...) {
          report_current_exception();
          j->panicked = true;
        }
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) panic("unable to create thread with 8MiB stack: " + std::string(std::strerror(rc)));
  pthread_join(thread, nullptr);
  if (job.panicked) {
    std::fputs("DiroZadorira: building the application context panicked\n", stderr);
    exit_process(101);
  }
  return std::move(*job.context);
}

// How long a second start looks for the running program to take its request: it may itself be
// starting, between taking the lock and taking requests.
constexpr auto kHandOverWait = std::chrono::seconds(10);

// Takes the data folder's lock into `lock`, or hands over to the program that holds it and
// answers false. When the lock cannot be had at all (a folder this user may not write), the
// program runs without it: it could not save over anyone's list there anyway.
bool claim_data_folder(const std::filesystem::path& data_dir, std::optional<DataFolderLock>& lock) {
  DataFolderLock::Attempt attempt = DataFolderLock::try_lock(data_dir);
  if (attempt.lock) {
    lock = std::move(attempt.lock);
    if (Status recorded = lock->record_holder(activation_address().value_or("")); !recorded) {
      log(LogLevel::Warn, kDownloadManagerLogTarget,
          "Failed to record this program in the data folder's lock: " + recorded.error());
    }
    return true;
  }
  if (!attempt.held_elsewhere) {
    log(LogLevel::Warn, kDownloadManagerLogTarget, attempt.error);
    return true;
  }
  // Requests travel on the session bus: without one here, or at the running program, waiting
  // would not help.
  const bool have_bus = activation_address().has_value();
  std::string last_error =
      have_bus ? "it has not recorded where it takes requests" : "there is no session bus";
  long pid = 0;
  const auto deadline = std::chrono::steady_clock::now() + kHandOverWait;
  for (;;) {
    if (const auto holder = read_data_folder_holder(data_dir)) {
      pid = holder->pid;
      if (!have_bus) break;
      if (!holder->activation_address.empty()) {
        const Status asked = request_activation(holder->activation_address);
        if (asked) return false;
        last_error = asked.error();
      } else if (holder->recorded) {
        last_error = "it takes no requests, having no session bus";
        break;
      }
    }
    if (!have_bus || std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  std::fprintf(stderr,
               "DiroZadorira is already running with the data folder %s (process %ld), but its "
               "window could not be shown: %s\n",
               data_dir.c_str(), pid, last_error.c_str());
  return false;
}

}  // namespace

int run() {
  // Twenty downloads of 32 chunks hold more sockets and files than the usual soft limit allows.
  (void)raise_open_files_limit();

  // The logging facility, level Info, behind the core's log: first, so that what goes wrong with
  // the data folder is in the log.
  const KnownFolders folders = KnownFolders::system();
  install_log_sink(
      std::make_shared<Logger>(LogLevel::Info, default_log_file_path(folders.local_state())));

  // One program per data folder: a second start brings the running one's window forward and
  // ends, before it reads or writes anything there.
  const std::filesystem::path data_dir = DownloadManager::data_directory(folders);
  DownloadManager::create_data_directory(data_dir);
  // Held until the process ends.
  static std::optional<DataFolderLock> folder_lock;
  if (!claim_data_folder(data_dir, folder_lock)) return 0;

  // The download manager and the receiving end of its queue trigger. Both live until the process
  // exits.
  DownloadManager::Created created = DownloadManager::in_directory(data_dir);
  std::shared_ptr<DownloadManager> manager = created.manager;
  auto queue_trigger = std::make_shared<QueueTriggerReceiver>(std::move(created.queue_trigger));

  // 4-6. The set-up step, the window-event handler and the command dispatcher.
  ShellActions actions;
  actions.start_scheduler_and_queue_loop = [manager, queue_trigger] {
    // Kept for the life of the process: the loop is never stopped or awaited.
    new std::jthread(
        DownloadManager::start_scheduler_and_queue_loop(manager, std::move(*queue_trigger)));
  };
  actions.pause_all = [manager] { spawn_task([manager] { manager->pause_all(); }); };
  actions.resume_all = [manager] { spawn_task([manager] { manager->resume_all(); }); };
  // Serves every command until the process exits.
  static auto* commands = new CommandDispatcher(manager);

  HostOptions options;
  options.commands = commands;
  options.on_started = [actions, manager](Host& host) {
    // A save that fails, or a file set aside at start-up, is shown in the window.
    manager->on_file_trouble([&host](const FileTroubleReport& report) {
      host.notify_page(to_string(report.trouble), report.detail);
    });
    if (Status setup = run_setup_step(host, actions); !setup) {
      panic("Failed to setup app: " + setup.error());
    }
  };
  options.on_window_event = &handle_window_event;
  options.on_activate = &show_main_window;

  // 7. The application context, on its own thread.
  const AppContext context = build_context_on_context_thread();
  options.window = context.window;
  options.content_security_policy = context.content_security_policy;
  options.assets = context.assets;
  options.icons = context.icons;
  options.web_data_dir = data_dir / "webview";
  options.web_cache_dir = data_dir / "webview-cache";

  // 8. The event loop.
  Result<int> ran = run_host(std::move(options));
  manager->on_file_trouble(nullptr);  // the host is gone
  if (!ran) panic("error while running DiroZadorira application: " + ran.error());
  // The process ends without destroying the manager: the saves it deferred are written first.
  manager->flush_state();
  return *ran;
}

}  // namespace dz
