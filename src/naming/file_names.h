// File-name rules used when choosing a download's target: splitting a name into stem and
// extension (knowing common two-part extensions), building the n-th de-duplicated variant within
// 255 bytes, and deciding whether two path texts name the same target. Pure (but for the current
// directory that normal_path() reads); any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

namespace dz {

// Returns views into `name`: stem + extension == name; the extension is empty or starts with ".".
std::pair<std::string_view, std::string_view> split_filename_stem_ext(std::string_view name);

// n == 0: stem + ext; otherwise stem + " (n)" + ext, with the stem cut (on a character boundary)
// so that the whole stays within 255 bytes. When suffix and extension alone exceed 255 bytes, the
// extension counts as part of the stem: stem + ext is cut and the suffix ends the name.
std::string format_dedupe_filename(std::string_view stem, std::string_view ext, std::uint64_t n);

// Equal after mapping "/" to "\" and ASCII capitals to small letters; nothing else normalised.
// Comparing this loosely only ever over-reserves a name, never lets two downloads share a file.
bool same_path_target(std::string_view a, std::string_view b);

// One spelling per folder (or path): a relative one is taken from the current directory, then
// "." and empty segments are dropped, ".." folds into its parent and a trailing separator goes,
// all lexically (symbolic links are not resolved). Reads the current directory; any thread.
std::filesystem::path normal_path(const std::filesystem::path& path);

// same_path_target() of the two paths' normal_path() forms: "dl/./a" and "dl//a" are one target.
bool same_target(std::string_view a, std::string_view b);

}  // namespace dz
