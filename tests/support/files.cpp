/*
 * Whole-file read and write helpers, a folder listing and octal permission text, each working on
 * the filesystem directly and reporting failure by exceptions.
 */
#include "support/files.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace dz::test {

void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Checked after the write, so a file that opens but cannot take the bytes also throws.
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::set<std::string> entry_names(const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

std::string mode_text(const std::filesystem::path& path) {
  char text[8];
  // The mask keeps the nine permission bits plus set-id and sticky, so at most four octal digits
  // and the terminator fit; 0600 prints as "600".
  std::snprintf(text, sizeof text, "%o",
                static_cast<unsigned>(std::filesystem::status(path).permissions() &
                                      std::filesystem::perms::mask));
  return text;
}

}  // namespace dz::test
