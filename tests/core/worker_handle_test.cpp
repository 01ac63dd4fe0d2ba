#include "download_manager/worker_handle.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <thread>

namespace {

using namespace std::chrono_literals;

TEST(WorkerHandle, SeesTheEndOfItsRunOnEveryPath) {
  auto [handle, completion] = dz::make_worker_handle();
  EXPECT_FALSE(handle.finished());
  EXPECT_FALSE(handle.wait_for(1ms));
  std::thread worker([done = std::move(completion)]() mutable {
    try {
      throw std::runtime_error("transfer failed");
    } catch (...) {
      // The completion still marks the end when the worker's state is destroyed.
    }
  });
  EXPECT_TRUE(handle.wait_for(1h));
  EXPECT_TRUE(handle.finished());
  worker.join();
}

TEST(WorkerHandle, EmptyHandleCountsAsFinishedAndCopiesShareTheEnd) {
  dz::WorkerHandle empty;
  EXPECT_TRUE(empty.finished());
  EXPECT_TRUE(empty.wait_for(0ms));

  auto [handle, completion] = dz::make_worker_handle();
  dz::WorkerHandle copy = handle;
  completion.mark_finished();
  EXPECT_TRUE(copy.finished());
  copy.wait();
}

}  // namespace
