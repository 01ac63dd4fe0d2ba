#include "commands/command_dispatcher.h"

#include <exception>
#include <string>
#include <utility>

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
    reply.reject("command " + std::string(entry.name) + " failed: " + fault.what());
  } catch (...) {
    reply.reject("command " + std::string(entry.name) + " failed");
  }
}

}  // namespace

CommandDispatcher::CommandDispatcher(std::shared_ptr<DownloadManager> manager)
    : manager_(std::move(manager)) {}

CommandDispatcher::~CommandDispatcher() {
  wait_until_idle();
  std::lock_guard lock(mutex_);
  workers_.clear();  // joins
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

  std::lock_guard lock(mutex_);
  join_finished_locked();
  auto worker = workers_.emplace(workers_.end());
  ++running_;
  // The thread marks itself done under the lock, so it cannot do so before `thread` is set here.
  worker->thread = std::jthread([this, entry, worker, context = std::move(context),
                                 args = std::move(call.args), reply = call.reply]() mutable {
    run_command(*entry, context, args, reply);
    std::lock_guard done_lock(mutex_);
    worker->done = true;
    if (--running_ == 0) idle_.notify_all();
  });
  return true;
}

void CommandDispatcher::wait_until_idle() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return running_ == 0; });
  join_finished_locked();
}

void CommandDispatcher::join_finished_locked() {
  // A finished thread has only its return left to do, so joining it here is immediate.
  workers_.remove_if([](const Worker& worker) { return worker.done; });
}

}  // namespace dz
