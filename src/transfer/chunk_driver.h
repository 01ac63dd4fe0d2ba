// Runs the chunk tasks of a run. Without a speed limit the run's thread drives all of them at
// once through one HttpRequestGroup, so a run costs one thread however many chunks it has, and
// their connection set-ups do not contend across threads. Under a limit each task gets a stream
// thread of its own (stream_threads.h), since a limited task waits inside its writes; a limit set
// while the tasks share the run's thread hands the unfinished ones over to such threads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "models/chunk_info.h"
#include "transfer/transfer_stream.h"

namespace dz {

// Runs a task for each of `chunks` until every one ended: its range complete or the run stopped.
// The first failure to arrive ends the download Failed (end_failed) and then requests the run's
// stop, which ends the other tasks; its text is returned, nullopt when none failed. `chunk_count`
// counts every chunk of the download, finished ones included (the speed limit's shares).
std::optional<std::string> run_chunk_tasks(const TransferContext& context,
                                           const std::vector<const ChunkInfo*>& chunks,
                                           std::uint64_t chunk_count);

}  // namespace dz
