// UTF-8 helpers shared by the core: validation, lossy conversion of file-system bytes to text, and
// Unicode's White_Space set. Pure functions, callable from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace dz {

// One decoding step at `offset`: a well-formed sequence gives its code point and length; an
// ill-formed one gives U+FFFD and the length of its maximal subpart (at least 1 byte), the unit
// that lossy conversion replaces by one U+FFFD.
struct Utf8Step {
  char32_t code_point;
  std::size_t length;
  bool valid;
};
Utf8Step decode_utf8_step(std::string_view text, std::size_t offset);

// True when every byte belongs to a well-formed UTF-8 sequence (no overlongs, no surrogates, no
// code point above U+10FFFF).
bool is_valid_utf8(std::string_view text);

// The text with each ill-formed part replaced by U+FFFD (how a path becomes text).
std::string lossy_utf8(std::string_view bytes);

// Appends the UTF-8 encoding of a code point (U+FFFD for a surrogate or a value above U+10FFFF).
void append_utf8(std::string& out, char32_t code_point);

// Unicode's White_Space property.
bool is_unicode_white_space(char32_t code_point);

// True when the text is empty or made only of White_Space characters.
bool is_blank_text(std::string_view text);

// The text without White_Space characters at either end (ill-formed bytes count as non-space).
std::string_view trim_white_space(std::string_view text);

// The largest n <= limit at which text[0, n) ends on a character boundary (an ill-formed part
// counts as one character), so that cutting there never splits a character.
std::size_t floor_char_boundary(std::string_view text, std::size_t limit);

}  // namespace dz
