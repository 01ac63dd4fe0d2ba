// The text of a file dropped on the window, for the page: read whole, as the page's own File
// reading would, so a long link list reaches the page complete. Only a regular file (a link to one
// included) is read: a FIFO or a device could keep the reader waiting forever or never end, and a
// folder has no text.
//
// Blocking; any thread (the GTK back end calls it on a worker thread).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace dz {

// The file's bytes, or nothing when `path` is not a regular file or cannot be read whole.
std::optional<std::string> read_dropped_file(const std::filesystem::path& path);

}  // namespace dz
