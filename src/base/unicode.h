// Small UTF-8 helpers shared by the file-name rules, the URL-list importer and the
// Content-Disposition parser: decoding one character, Unicode's White_Space property, trimming,
// and cutting on character boundaries. Pure functions; callable from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace dz::unicode {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

struct Decoded {
  char32_t code_point;  // U+FFFD for an invalid sequence
  std::size_t length;   // bytes consumed, at least 1
  bool valid;
};

// Decodes the character that starts at `pos` (which must be < text.size()). An invalid or
// truncated sequence consumes its longest valid-looking prefix (at least one byte) and reports
// U+FFFD, as the WHATWG / Unicode "maximal subpart" rule does.
Decoded decode(std::string_view text, std::size_t pos);

// Appends the UTF-8 form of a code point (surrogates and values above U+10FFFF as U+FFFD).
void append_utf8(std::string& out, char32_t code_point);

// True when every byte sequence of `text` is well-formed UTF-8.
bool is_valid_utf8(std::string_view text);

// Unicode's White_Space property (25 code points).
bool is_white_space(char32_t code_point);

// Removes White_Space characters from both ends; invalid bytes count as non-space.
std::string_view trim_white_space(std::string_view text);

// True when nothing is left after trimming white space.
bool is_blank(std::string_view text);

// The largest n <= limit such that text[0, n) ends on a character boundary of valid UTF-8 text
// (an invalid byte counts as a character of its own).
std::size_t floor_to_boundary(std::string_view text, std::size_t limit);

}  // namespace dz::unicode
