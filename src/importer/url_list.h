// URL lists (pasted text or a text file) into BatchUrlItem entries: one entry per line that is
// not blank or a comment ("#", "//"), an optional file name after the first "|" (else the first
// tab), names made unique within the list. Nothing is fetched or stored. Pure; any thread.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "models/batch_url_item.h"

namespace dz {

// Never fails: a line that is no URL becomes an invalid entry, and every entry gets a name.
std::vector<BatchUrlItem> parse_url_list_content(std::string_view text);

// Reads the whole file (which must be valid UTF-8) and parses it; otherwise the read error.
Result<std::vector<BatchUrlItem>> parse_url_list_file(const std::filesystem::path& path);

}  // namespace dz
