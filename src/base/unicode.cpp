/*
 * Decodes UTF-8 by hand, and builds validation, trimming and boundary cutting on repeated decode
 * calls, each giving a code point, bytes consumed and a validity flag.
 */
#include "base/unicode.h"

namespace dz::unicode {

namespace {

bool in(unsigned char byte, unsigned char low, unsigned char high) {
  return byte >= low && byte <= high;
}

}  // namespace

Decoded decode(std::string_view text, std::size_t pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[pos + i]); };
  // `left` counts the bytes from pos to the end, so a sequence cut off by the end of the text
  // stops at its first missing byte.
  const std::size_t left = text.size() - pos;
  const unsigned char b0 = byte(0);
  if (b0 < 0x80) return {b0, 1, true};

  // Length and the allowed range of the second byte (Unicode Table 3-7).
  std::size_t need = 0;
  // Only the second byte gets a narrowed range: E0 and F0 exclude overlong forms, ED excludes
  // surrogates, and F4 excludes values above U+10FFFF.
  unsigned char low = 0x80, high = 0xBF;
  char32_t cp = 0;
  if (in(b0, 0xC2, 0xDF)) {
    need = 2;
    cp = b0 & 0x1F;
  } else if (in(b0, 0xE0, 0xEF)) {
    need = 3;
    cp = b0 & 0x0F;
    if (b0 == 0xE0) low = 0xA0;
    if (b0 == 0xED) high = 0x9F;
  } else if (in(b0, 0xF0, 0xF4)) {
    need = 4;
    cp = b0 & 0x07;
    if (b0 == 0xF0) low = 0x90;
    if (b0 == 0xF4) high = 0x8F;
  } else {
    // Bytes 80–C1 and F5–FF never start a sequence, so each one is a single invalid character.
    return {kReplacementCharacter, 1, false};
  }
  for (std::size_t i = 1; i < need; ++i) {
    // The returned length covers only the bytes accepted so far. For example, F0 90 41 returns
    // length 2, and 41 is decoded next.
    if (i >= left) return {kReplacementCharacter, i, false};
    const unsigned char b = byte(i);
    const bool ok = i == 1 ? in(b, low, high) : in(b, 0x80, 0xBF);
    if (!ok) return {kReplacementCharacter, i, false};
    cp = (cp << 6) | (b & 0x3F);
  }
  return {cp, need, true};
}

void append_utf8(std::string& out, char32_t cp) {
  // Out-of-range values are replaced first, so the four-byte branch only sees U+10000 to U+10FFFF.
  if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = kReplacementCharacter;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

bool is_valid_utf8(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const Decoded d = decode(text, pos);
    if (!d.valid) return false;
    pos += d.length;
  }
  return true;
}

bool is_white_space(char32_t cp) {
  switch (cp) {
    case 0x0009:
    case 0x000A:
    case 0x000B:
    case 0x000C:
    case 0x000D:
    case 0x0020:
    case 0x0085:
    case 0x00A0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      // U+2000 to U+200A supply the remaining 11 of the 25 code points.
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const Decoded d = decode(text, begin);
    if (!d.valid || !is_white_space(d.code_point)) break;
    begin += d.length;
  }
  // Walk forward once, remembering where the last non-space character ends.
  std::size_t end = begin;
  for (std::size_t pos = begin; pos < text.size();) {
    const Decoded d = decode(text, pos);
    pos += d.length;
    // Invalid bytes move `end` too, so they are kept. When only white space remains, `end` stays
    // at `begin` and the view is empty.
    if (!d.valid || !is_white_space(d.code_point)) end = pos;
  }
  return text.substr(begin, end - begin);
}

bool is_blank(std::string_view text) {
  return trim_white_space(text).empty();
}

std::size_t floor_to_boundary(std::string_view text, std::size_t limit) {
  if (limit >= text.size()) return text.size();
  std::size_t boundary = 0;
  // `boundary` holds the last character start at or before `limit`. For example, "aé" (61 C3 A9)
  // with limit 2 gives 1.
  for (std::size_t pos = 0; pos <= limit;) {
    boundary = pos;
    if (pos == text.size()) break;
    pos += decode(text, pos).length;
  }
  return boundary;
}

}  // namespace dz::unicode
