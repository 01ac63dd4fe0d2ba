#include "host/embedded_files.h"

#include <brotli/decode.h>

#include <algorithm>

namespace dz {

const EmbeddedFile* find_embedded_file(const EmbeddedFileSet& set, std::string_view path) {
  const auto it =
      std::lower_bound(set.files.begin(), set.files.end(), path,
                       [](const EmbeddedFile& f, std::string_view p) { return f.path < p; });
  if (it == set.files.end() || it->path != path) return nullptr;
  return &*it;
}

bool decode_embedded_file(const EmbeddedFileSet& set, const EmbeddedFile& file, std::string& out) {
  if (!set.compressed) {
    if (file.stored.size() != file.original_size) return false;
    out.assign(file.stored);
    return true;
  }
  // One byte of room beyond the recorded size, so a stream that decodes longer than recorded is
  // caught instead of being cut to fit.
  out.resize(file.original_size + 1);
  std::size_t decoded = out.size();
  const auto result = BrotliDecoderDecompress(file.stored.size(),
                                              reinterpret_cast<const uint8_t*>(file.stored.data()),
                                              &decoded, reinterpret_cast<uint8_t*>(out.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != file.original_size) {
    out.clear();
    return false;
  }
  out.resize(decoded);
  return true;
}

}  // namespace dz
