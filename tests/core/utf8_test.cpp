#include "models/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Utf8Case {
  const char* name;
  std::string bytes;
  bool valid;
  std::string lossy;
};

TEST(Utf8, ValidatesAndReplacesEachMaximalIllFormedPart) {
  const std::string fffd = "\xEF\xBF\xBD";
  const Utf8Case cases[] = {
      {"empty", "", true, ""},
      {"ascii", "abc", true, "abc"},
      {"two to four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", true,
       "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"lone continuation", "a\x80z", false, "a" + fffd + "z"},
      {"overlong slash", "\xC0\xAF", false, fffd + fffd},
      {"overlong three bytes", "\xE0\x80\xAF", false, fffd + fffd + fffd},
      {"surrogate", "\xED\xA0\x80", false, fffd + fffd + fffd},
      {"above U+10FFFF", "\xF4\x90\x80\x80", false, fffd + fffd + fffd + fffd},
      {"truncated at end", "a\xE2\x82", false, "a" + fffd},
      {"truncated before ascii", "\xF0\x9F\x98z", false, fffd + "z"},
      {"byte FF", "\xFF", false, fffd},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dz::is_valid_utf8(c.bytes), c.valid) << c.name;
    EXPECT_EQ(dz::lossy_utf8(c.bytes), c.lossy) << c.name;
  }
}

TEST(Utf8, BlankTextIsEmptyOrOnlyUnicodeWhiteSpace) {
  EXPECT_TRUE(dz::is_blank_text(""));
  EXPECT_TRUE(dz::is_blank_text("   "));
  EXPECT_TRUE(dz::is_blank_text(" \t\n\v\f\r"));
  EXPECT_TRUE(
      dz::is_blank_text("\xC2\xA0\xE3\x80\x80\xE2\x80\xA8\xC2\x85"));  // NBSP, ideographic, LS, NEL
  EXPECT_FALSE(dz::is_blank_text(" a "));
  EXPECT_FALSE(dz::is_blank_text("\xE2\x80\x8B"));  // zero-width space is not White_Space
  EXPECT_FALSE(dz::is_blank_text("\xFF"));
}

TEST(Utf8, TrimsEveryWhiteSpaceCharacterButNoOther) {
  const std::string all_space =
      "\t\n\v\f\r \xc2\x85\xc2\xa0\xe1\x9a\x80\xe2\x80\x80\xe2\x80\x8a\xe2\x80\xa8\xe2\x80\xa9"
      "\xe2\x80\xaf\xe2\x81\x9f\xe3\x80\x80";
  EXPECT_EQ(dz::trim_white_space(all_space + "x y" + all_space), "x y");
  EXPECT_EQ(dz::trim_white_space(all_space), "");
  // Zero-width space (U+200B) and the byte-order mark are not white space.
  EXPECT_EQ(dz::trim_white_space("\xe2\x80\x8bx"), "\xe2\x80\x8bx");
  EXPECT_EQ(dz::trim_white_space("\xef\xbb\xbfx "), "\xef\xbb\xbfx");
  EXPECT_EQ(dz::trim_white_space(" \xff "), "\xff");
}

TEST(Utf8, FloorsToACharacterBoundary) {
  const std::string text = "a\xc3\xa9\xe2\x82\xac";  // 1 + 2 + 3 bytes
  const std::size_t expected[] = {0, 1, 1, 3, 3, 3, 6, 6};
  for (std::size_t limit = 0; limit < 8; ++limit) {
    EXPECT_EQ(dz::floor_char_boundary(text, limit), expected[limit]) << limit;
  }
  EXPECT_EQ(dz::floor_char_boundary("a\xff"
                                    "b",
                                    2),
            2u);  // an ill-formed byte is one character
}

}  // namespace
