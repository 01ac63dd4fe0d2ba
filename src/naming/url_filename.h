// A file name from a URL: its last path segment, still percent-encoded, sanitized; or
// "download_<n>.bin" when the URL does not parse or that segment is empty. Pure; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace dz {

std::string extract_filename_from_url(std::string_view url, std::uint64_t n);

}  // namespace dz
