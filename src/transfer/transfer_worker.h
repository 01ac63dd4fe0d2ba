// The transfer of one download, run on the calling thread from start to end: the start checks,
// claiming the file (TransferHost::claim), then a single stream or one task per unfinished chunk
// (see chunk_driver.h), and what the chunks' outcomes come to.
#pragma once

#include <stop_token>
#include <string>

#include "transfer/transfer_timings.h"

namespace dz {

class TransferHost;

// `cancel` is the run's one stop source; a stop request pauses the run without changing the
// status, and a failing chunk requests it to stop its siblings. Every outcome reaches the host;
// nothing is thrown. A run that ends neither stopped nor finished leaves the download Failed.
// Blocks until the transfer and all its chunk streams have ended.
void run_download(TransferHost& host, const std::string& id, const std::stop_source& cancel,
                  const TransferTimings& timings);

}  // namespace dz
