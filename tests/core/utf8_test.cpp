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

}  // namespace
