// Looking up and decoding the embedded files of the host: the web interface's assets (Brotli
// compressed), the bridge script and the icons (stored as they are). Any thread.
#pragma once

#include <string>
#include <string_view>

#include "models/embedded_file_set.h"

namespace dz {

// The entry with exactly this path, or nullptr.
const EmbeddedFile* find_embedded_file(const EmbeddedFileSet& set, std::string_view path);

// The file's bytes: Brotli-decompressed in a compressed set, checked against the recorded size.
// False when the stored data is corrupt.
bool decode_embedded_file(const EmbeddedFileSet& set, const EmbeddedFile& file, std::string& out);

}  // namespace dz
