// Turns any text (a URL segment, a header value, a list entry, the user's input) into a file name
// that is safe on every desktop file system: reserved characters replaced, control characters and
// bidirectional controls removed, device names defused, at most 255 bytes of valid UTF-8. Pure;
// callable from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace dz {

inline constexpr std::size_t kMaxFilenameBytes = 255;
inline constexpr std::string_view kFallbackFilename = "download.bin";

// Never empty; "download.bin" when nothing usable is left. Invalid UTF-8 bytes become U+FFFD.
std::string sanitize_filename(std::string_view name);

}  // namespace dz
