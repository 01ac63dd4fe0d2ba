// Small file helpers for tests: write and read whole files, list a folder's entry names.
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <string_view>

namespace dz::test {

void write_file(const std::filesystem::path& path, std::string_view bytes);
// The whole file; throws when it cannot be read (a test fault).
std::string read_file(const std::filesystem::path& path);
// The permission bits of what `path` names (links followed) in octal: "600", "755".
std::string mode_text(const std::filesystem::path& path);
// Names of the entries directly in `folder`.
std::set<std::string> entry_names(const std::filesystem::path& folder);

}  // namespace dz::test
