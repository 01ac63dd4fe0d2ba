#include "base/unicode.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Unicode, DecodesAndRejectsByteSequences) {
  struct Case {
    std::string bytes;
    char32_t cp;
    std::size_t length;
    bool valid;
  };
  const Case cases[] = {
      {"a", U'a', 1, true},
      {"\xc3\xa9", 0xE9, 2, true},
      {"\xe2\x82\xac", 0x20AC, 3, true},
      {"\xf0\x9f\x98\x80", 0x1F600, 4, true},
      {"\xc0\xaf", 0xFFFD, 1, false},      // overlong lead byte
      {"\xe0\x80\x80", 0xFFFD, 1, false},  // overlong three-byte form
      {"\xed\xa0\x80", 0xFFFD, 1, false},  // surrogate
      {"\xf4\x90\x80\x80", 0xFFFD, 1, false},
      {"\xe2\x82", 0xFFFD, 2, false},  // truncated: maximal subpart
      {"\xe2\x82x", 0xFFFD, 2, false},
      {"\x80", 0xFFFD, 1, false},
  };
  for (const Case& c : cases) {
    const dz::unicode::Decoded d = dz::unicode::decode(c.bytes, 0);
    EXPECT_EQ(d.code_point, c.cp) << c.bytes;
    EXPECT_EQ(d.length, c.length) << c.bytes;
    EXPECT_EQ(d.valid, c.valid) << c.bytes;
  }
}

TEST(Unicode, TrimsEveryWhiteSpaceCharacterButNoOther) {
  const std::string all_space =
      "\t\n\v\f\r \xc2\x85\xc2\xa0\xe1\x9a\x80\xe2\x80\x80\xe2\x80\x8a\xe2\x80\xa8\xe2\x80\xa9"
      "\xe2\x80\xaf\xe2\x81\x9f\xe3\x80\x80";
  EXPECT_EQ(dz::unicode::trim_white_space(all_space + "x y" + all_space), "x y");
  EXPECT_TRUE(dz::unicode::is_blank(all_space));
  // Zero-width space (U+200B) and the byte-order mark are not white space.
  EXPECT_EQ(dz::unicode::trim_white_space("\xe2\x80\x8bx"), "\xe2\x80\x8bx");
  EXPECT_EQ(dz::unicode::trim_white_space("\xef\xbb\xbfx "), "\xef\xbb\xbfx");
}

TEST(Unicode, FloorsToACharacterBoundary) {
  const std::string text = "a\xc3\xa9\xe2\x82\xac";  // 1 + 2 + 3 bytes
  EXPECT_EQ(dz::unicode::floor_to_boundary(text, 0), 0u);
  EXPECT_EQ(dz::unicode::floor_to_boundary(text, 1), 1u);
  EXPECT_EQ(dz::unicode::floor_to_boundary(text, 2), 1u);
  EXPECT_EQ(dz::unicode::floor_to_boundary(text, 3), 3u);
  EXPECT_EQ(dz::unicode::floor_to_boundary(text, 5), 3u);
  EXPECT_EQ(dz::unicode::floor_to_boundary(text, 6), 6u);
  EXPECT_EQ(dz::unicode::floor_to_boundary(text, 99), 6u);
}

}  // namespace
