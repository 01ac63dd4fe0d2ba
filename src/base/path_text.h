// How a file-system path becomes text: its bytes as UTF-8, each ill-formed part replaced by
// U+FFFD. Pure; callable from any thread.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace dz {

std::string lossy_utf8(std::string_view bytes);
std::string path_to_text(const std::filesystem::path& path);

}  // namespace dz
