// The chunk task: fetches the rest of one chunk's byte range (from its stored position to its
// end byte) into the already sized target file, at the chunk's own offsets. Runs on its own
// thread, one per unfinished chunk; never looks at the download's status, only at the run's stop.
// Before it fails it requests the run's stop, so that its siblings stop too.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "models/chunk_info.h"
#include "transfer/transfer_stream.h"

namespace dz {

// nullopt when the range is complete (the chunk was marked completed) or the run was stopped
// (the position was reported); otherwise the failure text. `chunk_count` counts every chunk of
// the download, finished ones included: each stream gets that share of the speed limit.
std::optional<std::string> run_chunk_task(const TransferContext& context, const ChunkInfo& chunk,
                                          std::uint64_t chunk_count);

}  // namespace dz
