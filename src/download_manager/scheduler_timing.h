// Timing of the scheduler-and-queue loop. Production uses the defaults; tests shorten the tick
// and fix the wall clock so they run the real loop without real waits.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace dz {

// Milliseconds since the Unix epoch (UTC), rounded down.
std::int64_t system_now_ms();

struct SchedulerTiming {
  // Time between two ticks; the first tick comes as soon as the loop starts.
  std::chrono::steady_clock::duration tick_interval = std::chrono::seconds(1);
  // The wall clock that scheduled start times are compared with. Called on the loop's thread.
  std::function<std::int64_t()> now_ms = system_now_ms;
};

}  // namespace dz
