// One chunk's task: fetches the rest of the chunk's byte range (from its stored position to its
// end byte) into the already sized target file, at the chunk's own offsets. It never looks at
// the download's status, only at the run's stop; its driver (chunk_driver.h) sends the requests
// of its attempts and, when it fails, ends the download and stops its siblings.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "models/chunk_info.h"
#include "transfer/retry_loop.h"
#include "transfer/throttle.h"
#include "transfer/transfer_stream.h"

namespace dz {

class ChunkTask {
 public:
  // `throttle` paces the task's writes (stream_throttle(), or hooks that never wait for a task
  // that shares its thread). `chunk` stays where it is while the task lasts.
  ChunkTask(const TransferContext& context, const ChunkInfo& chunk, ThrottleHooks throttle);
  ~ChunkTask();
  ChunkTask(const ChunkTask&) = delete;
  ChunkTask& operator=(const ChunkTask&) = delete;

  // What came of open(): open when both are empty.
  struct Opening {
    std::optional<std::string> failure;             // the task failed with this text
    std::optional<std::chrono::nanoseconds> retry;  // not open yet: call open() again after this
  };
  // Opens the run's file for the task (the descriptor the run's chunks share). A process short of
  // descriptors just now is waited out like a failed request, on the task's retry counter. Until
  // it is open, loop() is not there; end() takes a stop all the same.
  Opening open();
  // The task's attempts (the driver sends their requests).
  AttemptLoop& loop();
  // The next byte to fetch: everything before it is written.
  std::uint64_t position() const;
  // Once the loop ended: nullopt when the range is complete (the chunk was marked completed) or
  // the run stopped (the position was reported), else the failure text.
  std::optional<std::string> end(const LoopResult& result);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace dz
