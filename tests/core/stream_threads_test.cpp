// The kept threads of the chunk streams: every task gets a thread of its own when the others are
// busy (streams of one run wait for each other's stop, so none may queue behind another), and a
// thread that finished a task takes the next.
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>

#include "transfer/stream_threads.h"

namespace {

using namespace std::chrono_literals;

// Counts tasks in and lets them all out at once.
struct Gate {
  std::mutex mutex;
  std::condition_variable changed;
  int inside = 0;
  int done = 0;
  bool open = false;
};

TEST(StreamThreads, TasksThatWaitForEachOtherAllRunAtOnce) {
  constexpr int kTasks = 40;
  Gate gate;
  for (int i = 0; i < kTasks; ++i) {
    dz::run_on_stream_thread([&gate] {
      std::unique_lock lock(gate.mutex);
      ++gate.inside;
      gate.changed.notify_all();
      gate.changed.wait(lock, [&gate] { return gate.open; });
      ++gate.done;
      gate.changed.notify_all();
    });
  }
  std::unique_lock lock(gate.mutex);
  ASSERT_TRUE(gate.changed.wait_for(lock, 10s, [&gate] { return gate.inside == kTasks; }))
      << gate.inside << " of " << kTasks << " tasks started";
  gate.open = true;
  gate.changed.notify_all();
  EXPECT_TRUE(gate.changed.wait_for(lock, 10s, [&gate] { return gate.done == kTasks; }));
}

// Threads of this process, from /proc/self/status.
int thread_count() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
  }
  return -1;
}

// Whether every other thread of this process sleeps. A stream thread whose task has returned
// sleeps only once it waits for the next task: nothing else it does then can block (its pool's
// lock has no other taker while this thread does not hand out tasks).
bool others_asleep() {
  const std::string self = std::to_string(::gettid());
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    if (task.path().filename() == self) continue;
    std::ifstream stat(task.path() / "stat");
    const std::string text((std::istreambuf_iterator<char>(stat)),
                           std::istreambuf_iterator<char>());
    const auto name_end = text.rfind(')');
    if (name_end == std::string::npos || text.size() < name_end + 3) continue;  // it just ended
    if (text[name_end + 2] != 'S') return false;
  }
  return true;
}

TEST(StreamThreads, AFinishedThreadTakesTheNextTask) {
  Gate gate;
  auto run_one = [&gate](int number) {
    dz::run_on_stream_thread([&gate] {
      std::lock_guard lock(gate.mutex);
      ++gate.done;
      gate.changed.notify_all();
    });
    std::unique_lock lock(gate.mutex);
    ASSERT_TRUE(gate.changed.wait_for(lock, 10s, [&] { return gate.done == number; }));
    lock.unlock();
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!others_asleep()) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline)
          << "the thread never got back to waiting";
      std::this_thread::sleep_for(1ms);
    }
  };
  run_one(1);
  const int before = thread_count();
  for (int number = 2; number <= 6; ++number) run_one(number);
  EXPECT_LE(thread_count(), before);
}

}  // namespace
