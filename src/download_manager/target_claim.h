// Which file a run writes: a download writes only into a regular file it created itself, known by
// its identity (DownloadItem::file_identity, see own_file.h). The state file records both facts
// (file_created, file_identity), so they hold after a restart too.
//
// At the start of every run claim_target() either keeps the download's own file or, when there
// is none (never created, removed, replaced by another program's file, or also claimed by another
// download), starts the download over from zero: it reserves a name first (the download's own, or
// the next free " (n)" name the way adding does when the name is taken) and saves that with the
// reset, then creates the file exclusively and saves its identity before any byte is fetched.
// Adding reserves the name already, so a first run whose name is still free only waits for the
// addition's save instead of writing the list once more.
// Worker thread only; takes the list's lock one at a time, and reports a failure through the host.
#pragma once

#include <stop_token>
#include <string>

#include "models/download_item.h"
#include "store/download_list.h"
#include "transfer/transfer_host.h"

namespace dz {

// `run` is the run's copy of the download: its positions, file name and path are brought in line
// with what was claimed (positions back at the starts when the download starts over).
// Names are reserved and identities saved in `list`; a failure ends the download through
// `host.failed`.
ClaimOutcome claim_target(DownloadList& list, TransferHost& host, DownloadItem& run,
                          const std::stop_source& cancel);

}  // namespace dz
