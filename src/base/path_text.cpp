/*
 * Converts path bytes to text by walking them one decoded character at a time, copying well-formed
 * sequences unchanged and writing U+FFFD for each ill-formed part.
 */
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
    // The length is never zero, so the loop ends. For example, 0xE2 0x82 'A' gives one U+FFFD,
    // then 'A'.
    i += step.length;
  }
  return out;
}

std::string path_to_text(const std::filesystem::path& path) {
  return lossy_utf8(path.native());
}

bool holds_nul(std::string_view path) {
  return path.find('\0') != std::string_view::npos;
}

std::string shown_path(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for (char c : path) {
    if (c == '\0') {
      out += "\\0";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace dz
