// The state file's text: the whole download list as an indented JSON array, each item its JSON
// form followed by the state-file-only fields ("file_created", and "file_identity" when known).
// Pure; callable from any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "models/download_item.h"

namespace dz {

// The whole list, no line break at the end.
std::string state_file_text(const std::vector<DownloadItem>& items);
// One item as the state file holds it inside its array: a line break, two spaces, then the item's
// indented form. state_file_text(items) is "[" + the entries joined by "," + "\n]" ("[]" when
// there are none), which lets a writer keep the text of items that did not change.
std::string state_file_entry_text(const DownloadItem& item);
// Reads the state file's text, which must hold one JSON array of items. Fails as a whole. Text in
// the writer's own form is read without building a JSON tree (store/state_file_reader.h).
Result<std::vector<DownloadItem>> read_state_file(std::string_view text);

}  // namespace dz
