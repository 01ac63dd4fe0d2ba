/*
 * Decodes UTF-8 one step at a time and builds validation, lossy repair, White_Space tests and safe
 * cut points on that step. Every walker here advances by the length decode_utf8_step returns, so
 * all of them agree on what one character and one ill-formed part are. append_utf8 encodes code
 * points and is used by lossy_utf8 to write U+FFFD.
 */
#include "models/utf8.h"

namespace dz {

// Requires offset < text.size(), since the lead byte is read unchecked. Leads C2..DF, E0..EF and
// F0..F4 announce 1, 2 or 3 continuation bytes. Bytes 80..C1 and F5..FF never lead and form a
// 1-byte ill-formed part. Only the first continuation byte gets a narrowed range, and that is how
// overlongs, surrogates and values above U+10FFFF are refused.
Utf8Step decode_utf8_step(std::string_view text, std::size_t offset) {
  const auto lead = static_cast<unsigned char>(text[offset]);
  if (lead < 0x80) return {lead, 1, true};
  std::size_t continuation;
  char32_t code_point;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    continuation = 1;
    code_point = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    continuation = 2;
    code_point = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;   // overlong
    if (lead == 0xED) high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    continuation = 3;
    code_point = lead & 0x07;
    if (lead == 0xF0) low = 0x90;   // overlong
    if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
  } else {
    return {0xFFFD, 1, false};
  }
  for (std::size_t i = 1; i <= continuation; ++i) {
    // A truncated sequence is ill-formed over the i bytes seen so far: E2 82 at the end of the
    // text gives length 2.
    if (offset + i >= text.size()) return {0xFFFD, i, false};
    const auto byte = static_cast<unsigned char>(text[offset + i]);
    // The offending byte is not consumed, so it starts the next step: E2 41 gives an ill-formed
    // part of length 1, followed by 'A'.
    if (byte < low || byte > high) return {0xFFFD, i, false};
    // From the second continuation byte on, the full 80..BF range applies.
    low = 0x80;
    high = 0xBF;
    code_point = (code_point << 6) | (byte & 0x3F);
  }
  return {code_point, continuation + 1, true};
}

bool is_valid_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const Utf8Step step = decode_utf8_step(text, i);
    if (!step.valid) return false;
    i += step.length;
  }
  return true;
}

// Valid sequences are copied byte for byte, and each ill-formed part becomes one U+FFFD: E2 82 41
// becomes EF BF BD 41.
std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const Utf8Step step = decode_utf8_step(bytes, i);
    if (step.valid) {
      out.append(bytes.substr(i, step.length));
    } else {
      append_utf8(out, 0xFFFD);
    }
    i += step.length;
  }
  return out;
}

void append_utf8(std::string& out, char32_t code_point) {
  // Values that UTF-8 cannot encode are replaced, so the output is always well-formed.
  if ((code_point >= 0xD800 && code_point <= 0xDFFF) || code_point > 0x10FFFF) {
    code_point = 0xFFFD;
  }
  // The encoding uses 1, 2, 3 or 4 bytes below 0x80, 0x800, 0x10000 and above. For example, U+00E9
  // gives C3 A9.
  if (code_point < 0x80) {
    out.push_back(static_cast<char>(code_point));
  } else if (code_point < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code_point >> 6)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else if (code_point < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (code_point >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (code_point >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  }
}

bool is_unicode_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// An empty text is blank; an ill-formed byte makes a text not blank.
bool is_blank_text(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const Utf8Step step = decode_utf8_step(text, i);
    if (!step.valid || !is_unicode_white_space(step.code_point)) return false;
    i += step.length;
  }
  return true;
}

// begin stops at the first non-space. end moves past each later non-space, so trailing space after
// the last one is left out. All-space text ends with begin == size and gives an empty view.
std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const Utf8Step step = decode_utf8_step(text, begin);
    if (!step.valid || !is_unicode_white_space(step.code_point)) break;
    begin += step.length;
  }
  std::size_t end = begin;  // one past the last character that is not white space
  for (std::size_t i = begin; i < text.size();) {
    const Utf8Step step = decode_utf8_step(text, i);
    i += step.length;
    if (!step.valid || !is_unicode_white_space(step.code_point)) end = i;
  }
  return text.substr(begin, end - begin);
}

std::size_t floor_char_boundary(std::string_view text, std::size_t limit) {
  // A limit at or past the end needs no walk.
  if (limit >= text.size()) return text.size();
  std::size_t boundary = 0;
  // Walks whole steps from 0, and boundary keeps the last step start at or below limit. For "aé"
  // (61 C3 A9) with limit 2, the starts are 0 and 1, the next is 3, so the result is 1.
  for (std::size_t i = 0; i <= limit; i += decode_utf8_step(text, i).length) boundary = i;
  return boundary;
}

}  // namespace dz
