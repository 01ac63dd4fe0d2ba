// Files built into the executable by tools/embed_files: the web interface's assets (Brotli
// compressed), the bridge script and the icons (stored as they are). The tables are constant data
// and may be read from any thread.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace dz {

struct EmbeddedFile {
  std::string_view path;    // "/index.html"
  std::string_view stored;  // the bytes as stored: compressed when the set is
  std::size_t original_size = 0;
};

struct EmbeddedFileSet {
  std::span<const EmbeddedFile> files;  // sorted by path
  bool compressed = false;
};

// The entry with exactly this path, or nullptr.
const EmbeddedFile* find_embedded_file(const EmbeddedFileSet& set, std::string_view path);

// The file's bytes: Brotli-decompressed in a compressed set, checked against the recorded size.
// False when the stored data is corrupt.
bool decode_embedded_file(const EmbeddedFileSet& set, const EmbeddedFile& file, std::string& out);

}  // namespace dz
