// The load-time repair: brings one download read from the state file in line with a fresh start
// (nothing runs yet) and with what is on disk. Applied by the loader to each item in file order;
// the result reaches the state file only with the next save. Blocking (at most one stat of
// save_path, made only when a rule could apply).
#pragma once

#include "models/download_item.h"

namespace dz {

// a. Downloading becomes Paused with speed and ETA 0; its Downloading chunks become Pending, 0.
// b. No file at save_path, bytes downloaded, and neither Completed nor Failed: every chunk back
//    to its start, Pending, speed 0, and downloaded_bytes 0. The status stays. (A Failed item
//    keeps its positions; the run that resumes it finds the file missing and starts over.)
// c. A file at save_path, exactly one chunk, and that chunk's current_byte beyond the file's
//    length: current_byte and downloaded_bytes become the length. Any status.
void repair_loaded_item(DownloadItem& item);

}  // namespace dz
