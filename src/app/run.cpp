#include "app/run.h"

#include <pthread.h>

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
#include "commands/command_dispatcher.h"
#include "download_manager/download_manager.h"
#include "host/host.h"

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

}  // namespace

int run() {
  // 1. The download manager and the receiving end of its queue trigger. Both live until the
  // process exits.
  DownloadManager::Created created = DownloadManager::create();
  std::shared_ptr<DownloadManager> manager = created.manager;
  auto queue_trigger = std::make_shared<QueueTriggerReceiver>(std::move(created.queue_trigger));

  // 2-3. The logging facility, level Info, behind the core's log.
  install_log_sink(std::make_shared<Logger>(LogLevel::Info, default_log_file_path()));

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
  options.on_started = [actions](Host& host) {
    if (Status setup = run_setup_step(host, actions); !setup) {
      panic("Failed to setup app: " + setup.error());
    }
  };
  options.on_window_event = &handle_window_event;

  // 7. The application context, on its own thread.
  const AppContext context = build_context_on_context_thread();
  options.window = context.window;
  options.content_security_policy = context.content_security_policy;
  options.assets = context.assets;
  options.icons = context.icons;
  const std::filesystem::path data_dir = manager->state_path().parent_path();
  options.web_data_dir = data_dir / "webview";
  options.web_cache_dir = data_dir / "webview-cache";

  // 8. The event loop.
  Result<int> ran = run_host(std::move(options));
  if (!ran) panic("error while running DiroZadorira application: " + ran.error());
  // The process ends without destroying the manager: the saves it deferred are written first.
  manager->flush_state();
  return *ran;
}

}  // namespace dz
