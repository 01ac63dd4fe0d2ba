// Hexadecimal digits: bytes as two digits each (digests, tokens, percent-escapes, JSON \u
// escapes) and the value of one digit. Pure; any thread.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace dz::hex {

inline constexpr std::string_view kLowerDigits = "0123456789abcdef";
inline constexpr std::string_view kUpperDigits = "0123456789ABCDEF";

enum class Letters { Lower, Upper };

// Appends the two digits of `byte`, the high one first.
inline void append_byte(std::string& out, unsigned char byte, Letters letters = Letters::Lower) {
  const std::string_view digits = letters == Letters::Lower ? kLowerDigits : kUpperDigits;
  out += digits[byte >> 4];
  out += digits[byte & 0xF];
}

// Every byte as two lower-case digits.
inline std::string encode(std::span<const unsigned char> bytes) {
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const unsigned char byte : bytes) append_byte(text, byte);
  return text;
}

// The value of a digit of either case; -1 for any other character.
constexpr int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

constexpr bool is_digit(char c) {
  return digit_value(c) >= 0;
}

}  // namespace dz::hex
