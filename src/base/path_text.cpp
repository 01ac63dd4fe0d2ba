#include "base/path_text.h"

#include "base/unicode.h"

namespace dz {

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const unicode::Decoded step = unicode::decode(bytes, i);
    if (step.valid) {
      out.append(bytes.substr(i, step.length));
    } else {
      unicode::append_utf8(out, unicode::kReplacementCharacter);
    }
    i += step.length;
  }
  return out;
}

std::string path_to_text(const std::filesystem::path& path) {
  return lossy_utf8(path.native());
}

}  // namespace dz
