// Timing: every clock the core reads and every wait length it uses, in one value handed to
// DownloadManager::create (or with_paths). Production uses the defaults; tests shorten the waits
// and fix the clocks so they run the real code without real waits. A plain value; the manager
// keeps its copy for its whole life (only the transfer part may be replaced later).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

#include "transfer/transfer_timings.h"

namespace dz {

// Milliseconds since the Unix epoch (UTC), rounded down.
std::int64_t system_now_ms();

struct Timing {
  // The wall clock, in milliseconds since the Unix epoch: creation and completion times, and what
  // scheduled start times are compared with. Called from any thread.
  std::function<std::int64_t()> wall_ms = system_now_ms;
  // The monotonic clock of speeds and the speed limit. Called from any thread.
  std::function<std::chrono::steady_clock::time_point()> steady_now = [] {
    return std::chrono::steady_clock::now();
  };
  // Time between two ticks of the scheduler-and-queue loop; the first tick comes at once.
  std::chrono::steady_clock::duration tick_interval = std::chrono::seconds(1);
  // How long a save that no caller waits for (a transfer's end, a download's start) may wait so
  // that the saves asked for meanwhile share its write. Saves that a caller waits for are written
  // at once and take the waiting ones along.
  std::chrono::steady_clock::duration deferred_save_delay = std::chrono::milliseconds(200);
  // Every wait of a transfer.
  TransferTimings transfer;
};

}  // namespace dz
