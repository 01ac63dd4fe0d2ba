/*
 * Checks that path_to_text keeps well-formed bytes of a path as they are and replaces each maximal
 * ill-formed part with exactly one replacement character, so a sequence cut short gives one while
 * each rejected byte of the overlong and surrogate cases gives its own.
 */
#include "base/path_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(PathToText, ReplacesEachMaximalIllFormedPartWithOneReplacementCharacter) {
  const std::string fffd = "\xEF\xBF\xBD";
  struct Case {
    const char* name;
    std::string bytes;
    std::string text;
  };
  // Each case pairs the path's bytes with the text expected.
  const Case cases[] = {
      {"empty", "", ""},
      {"valid text stays", "/home/u/Caf\xC3\xA9/\xF0\x9F\x98\x80",
       "/home/u/Caf\xC3\xA9/\xF0\x9F\x98\x80"},
      {"lone continuation", "a\x80z", "a" + fffd + "z"},
      {"overlong pair", "\xC0\xAF", fffd + fffd},
      {"surrogate", "\xED\xA0\x80", fffd + fffd + fffd},
      {"truncated at end", "a\xE2\x82", "a" + fffd},
      {"truncated before ascii", "\xF0\x9F\x98z", fffd + "z"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dz::path_to_text(std::filesystem::path(c.bytes)), c.text) << c.name;
  }
}

}  // namespace
