// Files built into the executable by tools/embed_files (the web assets, the bridge script, the
// icons, the CA roots). The tables are constant data and may be read from any thread.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace dz {

struct EmbeddedFile {
  std::string_view path;    // "/index.html"
  std::string_view stored;  // the bytes as stored: Brotli-compressed when the set is
  std::size_t original_size = 0;
};

struct EmbeddedFileSet {
  std::span<const EmbeddedFile> files;  // sorted by path
  bool compressed = false;
};

}  // namespace dz
