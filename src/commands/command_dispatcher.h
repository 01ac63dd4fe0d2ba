// The command dispatcher: the CommandHandler that the host offers every page command to.
//
// It knows the 24 names of the command table, matched exactly. get_system_info is answered at once
// on the dispatching (UI) thread; every other command gets a thread of its own (a kept one that
// finished an earlier command, or a new one), which reads the arguments, runs the body (with the
// call's host as its platform) and answers through the call's reply. Any number of commands run at
// once, several of one name included, and they answer in the order they finish. handle() never
// waits for a command. A body that throws (a fault, not an expected failure), or a command for
// which no thread can be started, is answered with "command {name} failed: {what}", so every call
// is answered exactly once.
//
// Threads: handle() on the UI thread (one call at a time); wait_until_idle() and the destructor on
// any other thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>

#include "commands/command_context.h"
#include "host/command_handler.h"

namespace dz {

class CommandDispatcher final : public CommandHandler {
 public:
  // Runs a task on a thread of its own; throws std::system_error when no thread can be had.
  using ThreadStarter = std::function<void(std::function<void()> task)>;

  // `start_thread` by default: the process's kept command threads.
  explicit CommandDispatcher(std::shared_ptr<DownloadManager> manager,
                             ThreadStarter start_thread = {});
  ~CommandDispatcher() override;  // waits until the running commands have ended
  CommandDispatcher(const CommandDispatcher&) = delete;
  CommandDispatcher& operator=(const CommandDispatcher&) = delete;

  bool handle(CommandCall& call) override;

  // Waits until every command started so far has answered and let go of what it held.
  void wait_until_idle();

 private:
  void command_ended();

  const std::shared_ptr<DownloadManager> manager_;
  const ThreadStarter start_thread_;
  std::mutex mutex_;
  std::condition_variable idle_;
  std::size_t running_ = 0;
};

}  // namespace dz
