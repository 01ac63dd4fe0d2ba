/*
 * Writes a FileIdentity as four decimal numbers joined by colons and reads that text back, turning
 * any other text into the all-zero pending identity.
 */
#include "models/file_identity.h"

#include <array>
#include <charconv>

namespace dz {

std::string to_text(const FileIdentity& identity) {
  return std::to_string(identity.device) + ":" + std::to_string(identity.inode) + ":" +
         std::to_string(identity.generation) + ":" + std::to_string(identity.birth_ns);
}

FileIdentity file_identity_from_text(std::string_view text) {
  std::array<std::uint64_t, 4> parts{};
  const char* p = text.data();
  const char* const end = text.data() + text.size();
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) {
      if (p == end || *p != ':') return {};
      ++p;
    }
    // Digits only: from_chars would also take a sign.
    if (p == end || *p < '0' || *p > '9') return {};
    const auto [next, error] = std::from_chars(p, end, parts[i]);
    if (error != std::errc()) return {};
    p = next;
  }
  // Leftover text also refuses: "1:2:3:4x", "1:2:3" and a number too large for 64 bits all read as
  // the pending identity.
  if (p != end) return {};
  return FileIdentity{parts[0], parts[1], parts[2], parts[3]};
}

}  // namespace dz
