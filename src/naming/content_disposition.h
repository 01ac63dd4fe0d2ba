// File names from a Content-Disposition header value: the extended "filename*=" form
// (charset'language'percent-encoded) wins over the plain "filename=" form; every name is
// sanitized, and a name that sanitizes to nothing usable is passed over. Pure; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dz {

// The ";"-separated parameters in order; a ";" inside double quotes does not split (there is no
// escape character). A trailing ";" gives no empty last entry.
std::vector<std::string_view> split_cd_params(std::string_view value);

// "%XY" with two hexadecimal digits becomes that byte; anything else, "+" included, stays.
std::string percent_decode_raw(std::string_view text);

// The sanitized file name the header carries, if any.
std::optional<std::string> extract_filename_from_cd(std::string_view value);

}  // namespace dz
