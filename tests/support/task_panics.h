// Records the panics that tasks report (base/task_panic.h) while an instance lives, in place of
// the program's panic handler: each panic's text, in the order they came. One instance at a time.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace dz::test {

class TaskPanics {
 public:
  TaskPanics();
  ~TaskPanics();
  TaskPanics(const TaskPanics&) = delete;
  TaskPanics& operator=(const TaskPanics&) = delete;

  // The texts so far: an exception's what(), or "unknown" for another payload.
  std::vector<std::string> texts() const;
  // Waits until at least n panics were reported; false after the timeout.
  bool wait_for(std::size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
};

}  // namespace dz::test
