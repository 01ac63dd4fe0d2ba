// The command dispatcher: the CommandHandler that the host offers every page command to.
//
// It knows the 24 names of the command table, matched exactly. get_system_info is answered at once
// on the dispatching (UI) thread; every other command gets a thread of its own, which reads the
// arguments, runs the body (with the call's host as its platform) and answers through the call's
// reply. Any number of commands run at
// once, several of one name included, and they answer in the order they finish. handle() never
// waits for a command. A body that throws (a fault, not an expected failure) is answered with
// "command {name} failed: {what}", so every call is answered exactly once.
//
// Threads: handle() on the UI thread (one call at a time); wait_until_idle() and the destructor on
// any other thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

#include "commands/command_context.h"
#include "host/command_handler.h"

namespace dz {

class CommandDispatcher final : public CommandHandler {
 public:
  explicit CommandDispatcher(std::shared_ptr<DownloadManager> manager);
  ~CommandDispatcher() override;  // waits until the running commands have answered
  CommandDispatcher(const CommandDispatcher&) = delete;
  CommandDispatcher& operator=(const CommandDispatcher&) = delete;

  bool handle(CommandCall& call) override;

  // Waits until every command started so far has answered.
  void wait_until_idle();

 private:
  struct Worker {
    std::jthread thread;
    bool done = false;  // guarded by mutex_
  };

  void join_finished_locked();

  const std::shared_ptr<DownloadManager> manager_;
  std::mutex mutex_;
  std::condition_variable idle_;
  std::list<Worker> workers_;
  std::size_t running_ = 0;
};

}  // namespace dz
