// The threads that run the chunk tasks of runs under a speed limit, one task each (a run without
// a limit drives its chunks from its own thread, see chunk_driver.h). A thread whose task ended
// waits a while for the next stream instead of ending, so a queue of small downloads does not
// start and tear down a thread per chunk; and the threads get small stacks, so twenty downloads
// of 32 chunks do not map 640 full-size stacks (a stream needs little: curl and the TLS library
// keep their state on the heap).
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>

namespace dz {

// Threads that waited this long without a task end.
inline constexpr std::chrono::seconds kStreamThreadIdleLimit{20};
inline constexpr std::size_t kStreamThreadStackBytes = 512 * 1024;

// Runs `task` on a waiting stream thread, or on a new one when none is waiting. Throws
// std::system_error when a new thread is needed and cannot be started; `task` is not run then.
// Any thread may call it.
void run_on_stream_thread(std::function<void()> task);

}  // namespace dz
