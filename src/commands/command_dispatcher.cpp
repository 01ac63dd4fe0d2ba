#include "commands/command_dispatcher.h"

#include <chrono>
#include <exception>
#include <string>
#include <system_error>
#include <utility>

#include "base/kept_threads.h"
#include "base/task_panic.h"
#include "commands/command_table.h"
#include "host/command_reply.h"

namespace dz {
namespace {

void run_command(const CommandEntry& entry, CommandContext& context,
                 const nlohmann::ordered_json& args, const CommandReply& reply) {
  try {
    CommandResult result = entry.body(context, CommandArgs(entry.name, args));
    if (result) {
      reply.resolve_compact(std::move(*result).compact_text());
    } else {
      reply.reject(result.error());
    }
  } catch (const std::exception& fault) {
    // The bodies answer their failures as values: this is a panic, recorded; the call is still
    // answered, so the page does not wait for it forever.
    report_task_panic();
    reply.reject("command " + std::string(entry.name) + " failed: " + fault.what());
  } catch (...) {
    report_task_panic();
    reply.reject("command " + std::string(entry.name) + " failed");
  }
}

// The page polls three commands every 600 ms; kept threads spare it a thread start for each.
void run_on_command_thread(std::function<void()> task) {
  // Never destroyed: waiting threads may outlive main().
  static KeptThreads* const threads = new KeptThreads(0, std::chrono::seconds(20));
  threads->run(std::move(task));
}

}  // namespace

CommandDispatcher::CommandDispatcher(std::shared_ptr<DownloadManager> manager,
                                     ThreadStarter start_thread)
    : manager_(std::move(manager)),
      start_thread_(start_thread ? std::move(start_thread) : ThreadStarter(run_on_command_thread)) {
}

CommandDispatcher::~CommandDispatcher() {
  wait_until_idle();
}

bool CommandDispatcher::handle(CommandCall& call) {
  const CommandEntry* entry = find_command(call.name);
  if (!entry) return false;
  CommandContext context;
  context.manager = manager_;
  context.platform = call.host;
  if (entry->runs_on_dispatching_thread) {
    run_command(*entry, context, call.args, call.reply);
    return true;
  }

  {
    std::lock_guard lock(mutex_);
    ++running_;
  }
  try {
    start_thread_([this, entry, context = std::move(context), args = std::move(call.args),
                   reply = call.reply]() mutable {
      {
        // What the command holds goes before it counts as ended: the dispatcher may be gone
        // right after.
        CommandContext held = std::move(context);
        const nlohmann::ordered_json held_args = std::move(args);
        const CommandReply held_reply = std::move(reply);
        run_command(*entry, held, held_args, held_reply);
      }
      command_ended();
    });
  } catch (const std::system_error& error) {
    // Out of threads (a process limit, memory): this command fails, the program goes on.
    command_ended();
    call.reply.reject("command " + std::string(entry->name) + " failed: " + error.what());
  }
  return true;
}

void CommandDispatcher::command_ended() {
  std::lock_guard lock(mutex_);
  if (--running_ == 0) idle_.notify_all();
}

void CommandDispatcher::wait_until_idle() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return running_ == 0; });
}

}  // namespace dz
