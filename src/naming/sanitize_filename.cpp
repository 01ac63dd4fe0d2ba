/*
 * Cleans any text into one file name in a fixed order. First the query and fragment tails are cut.
 * Then characters are decoded one by one, controls and bidi marks are dropped, and reserved
 * characters become '_'. Finally the ends are trimmed, device names get a prefix, and the result
 * is cut to 255 bytes.
 */
#include "naming/sanitize_filename.h"

#include <array>

#include "base/ascii.h"
#include "base/unicode.h"

namespace dz {

namespace {

bool is_control(char32_t cp) {
  // Covers C0 controls, DEL and the C1 range.
  return cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F);
}

// Bidirectional marks, embeddings, overrides and isolates: invisible, yet they reorder how a name
// reads ("\u202Etxt.exe" shows as "exe.txt").
bool is_bidi_control(char32_t cp) {
  return cp == 0x061C || cp == 0x200E || cp == 0x200F || (cp >= 0x202A && cp <= 0x202E) ||
         (cp >= 0x2066 && cp <= 0x2069);
}

bool is_reserved(char32_t cp) {
  switch (cp) {
    case '<':
    case '>':
    case ':':
    case '"':
    case '/':
    case '\\':
    case '|':
    case '?':
    case '*':
      return true;
    default:
      return false;
  }
}

bool is_device_name(std::string_view stem) {
  static constexpr std::array<std::string_view, 22> kDevices = {
      "CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7",
      "COM8", "COM9", "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9"};
  for (std::string_view device : kDevices) {
    if (ascii::iequals(stem, device)) return true;
  }
  return false;
}

}  // namespace

std::string sanitize_filename(std::string_view name) {
  // Cuts at the first '?', then at the first '#': "a.pdf?x=1#top" gives "a.pdf".
  name = name.substr(0, name.find('?'));
  name = name.substr(0, name.find('#'));

  std::string cleaned;
  cleaned.reserve(name.size());
  for (std::size_t pos = 0; pos < name.size();) {
    const unicode::Decoded d = unicode::decode(name, pos);
    pos += d.length;
    if (is_control(d.code_point) || is_bidi_control(d.code_point)) continue;
    unicode::append_utf8(cleaned, is_reserved(d.code_point) ? U'_' : d.code_point);
  }

  std::string result(unicode::trim_white_space(cleaned));
  while (!result.empty() && (result.back() == '.' || result.back() == ' ')) result.pop_back();
  if (result.empty()) return std::string(kFallbackFilename);

  // The part before the first dot is compared, so "con.txt" and "LPT1" become "_con.txt" and
  // "_LPT1".
  if (is_device_name(std::string_view(result).substr(0, result.find('.')))) {
    result.insert(result.begin(), '_');
  }
  // The cut comes after the '_' prefix, so that the insertion cannot push the name past the limit.
  if (result.size() > kMaxFilenameBytes) {
    result.resize(unicode::floor_to_boundary(result, kMaxFilenameBytes));
  }
  return result;
}

}  // namespace dz
