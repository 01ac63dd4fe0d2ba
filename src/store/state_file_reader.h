// The state file's fast reader: builds the items straight from the text, without a JSON tree, for
// the form the state-file writer produces (every item an object of known keys, every chunk an
// object, enumerations as bare names). Anything else, faulty text included, is declined and left
// to the tree reader, which gives the verdict and the message; so what the fast reader accepts
// the tree reader accepts too, with equal items. Pure; callable from any thread.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "models/download_item.h"

namespace dz {

// The items of a well-formed state file in that form; nullopt when the text is in any other form
// or faulty (bad syntax, a duplicate key, a missing field, a wrong type, a number out of range,
// invalid UTF-8, a byte-order mark, trailing text).
std::optional<std::vector<DownloadItem>> read_state_file_direct(std::string_view text);

// The tree reader: parses the whole document into a JSON tree first, then reads the items from
// it. Reads every form a record may take and gives the message of the first fault.
Result<std::vector<DownloadItem>> read_state_file_tree(std::string_view text);

}  // namespace dz
