// The single-stream transfer: one GET for the whole file, resumed from the stored position with an
// open-ended Range when the file is there, retried on request errors, busy answers, broken and
// short bodies, answers for another range, and bodies longer than the known size (never written
// past it). Runs on the worker's thread; ends the download through the manager's terminal
// operations, or reports its position and returns Stopped when the run's stop is requested.
#pragma once

#include "transfer/transfer_stream.h"

namespace dz {

StreamEnd run_single_stream(const TransferContext& context);

}  // namespace dz
