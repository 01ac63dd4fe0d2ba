// How a file-system path becomes text: its bytes as UTF-8, each ill-formed part replaced by
// U+FFFD. Pure; callable from any thread.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace dz {

std::string lossy_utf8(std::string_view bytes);
std::string path_to_text(const std::filesystem::path& path);

// A path text with a NUL character: every system call would read it only up to that NUL, so it
// names another file than it says; no file call may be made with it.
bool holds_nul(std::string_view path);
// The path as a message shows it: each NUL written as the two characters "\0".
std::string shown_path(std::string_view path);

}  // namespace dz
