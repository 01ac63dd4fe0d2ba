/*
 * Checks the file-name helpers used when naming downloads: splitting a name into stem and
 * extension, building a deduplicated name with a counter, and telling whether two paths name the
 * same target. The cases pin down the byte arithmetic: the 255-byte limit, where the cut falls
 * when the stem or the extension must shrink, and that a cut never splits a two-byte UTF-8
 * sequence.
 */
#include "naming/file_names.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(SplitFilenameStemExt, SplitsAtTheExtension) {
  struct Case {
    std::string name, stem, ext;
  };
  // Across these cases a two-part extension (.tar with a compression suffix, or .user with .js or
  // .css, in any ASCII case) stays whole only when at least one byte precedes it; a name that
  // begins with it splits at its last dot, and a leading dot alone never starts an extension.
  const Case cases[] = {
      {"archive.TAR.GZ", "archive", ".TAR.GZ"},
      {"x.tar.gz", "x", ".tar.gz"},  // 8 bytes: long enough for the two-part rule
      {".tar.gz", ".tar", ".gz"},    // 7 bytes: too short
      {".tar.lzma", ".tar", ".lzma"},
      {"x.tar.lzma", "x", ".tar.lzma"},
      {"x.tar.bz2", "x", ".tar.bz2"},
      {"a.tar.xz", "a", ".tar.xz"},
      {"a.tar.zst", "a", ".tar.zst"},
      {"a.tar.lz", "a", ".tar.lz"},
      {"script.user.js", "script", ".user.js"},
      {"theme.USER.css", "theme", ".USER.css"},
      {".user.js", ".user", ".js"},
      {".config.json", ".config", ".json"},
      {".bashrc", ".bashrc", ""},
      {".", ".", ""},
      {"..", ".", "."},
      {"a.", "a", "."},
      {"a.b.c", "a.b", ".c"},
      {"README", "README", ""},
      {"", "", ""},
      {"caf\xc3\xa9.tar.gz", "caf\xc3\xa9", ".tar.gz"},
  };
  for (const Case& c : cases) {
    const auto [stem, ext] = dz::split_filename_stem_ext(c.name);
    EXPECT_EQ(stem, c.stem) << c.name;
    EXPECT_EQ(ext, c.ext) << c.name;
  }
}

// A counter of 0 adds nothing, and the largest 64-bit counter still fits after a one-byte stem.
TEST(FormatDedupeFilename, InsertsTheCounterWithin255Bytes) {
  EXPECT_EQ(dz::format_dedupe_filename("photo", ".jpg", 0), "photo.jpg");
  EXPECT_EQ(dz::format_dedupe_filename("photo", ".jpg", 2), "photo (2).jpg");
  EXPECT_EQ(dz::format_dedupe_filename("archive", ".tar.gz", 1), "archive (1).tar.gz");
  EXPECT_EQ(dz::format_dedupe_filename("a", "", 18446744073709551615u), "a (18446744073709551615)");

  const std::string stem = repeat("s", 255);
  const std::string twelve = dz::format_dedupe_filename(stem, ".jpg", 12);
  // Room for the stem is 255 minus the 9 bytes of " (12).jpg", which leaves 246.
  EXPECT_EQ(twelve, repeat("s", 246) + " (12).jpg");
  EXPECT_EQ(twelve.size(), 255u);

  // The room ends inside a two-byte character: the stem stops before it.
  const std::string wide = repeat("\xc3\xa9", 127);  // 254 bytes
  const std::string cut = dz::format_dedupe_filename(wide, ".jpg", 1);
  EXPECT_EQ(cut, repeat("\xc3\xa9", 123) + " (1).jpg");  // room 247 -> 246 bytes of stem
  EXPECT_EQ(cut.size(), 254u);
}

// When the stem's room would be negative, the extension counts as part of the name: the whole is
// cut so that it and the counter fit in 255 bytes, with the counter last. For "a" plus a 254-byte
// extension and n = 1, 255 - 4 for " (1)" leaves 251 bytes: "a." and 249 more.
TEST(FormatDedupeFilename, AnExtensionThatLeavesNoRoomIsCutWithTheStem) {
  struct Case {
    std::string stem, ext;
    std::uint64_t n;
    std::string expected;
  };
  const std::string long_ext = "." + repeat("e", 255);
  const Case cases[] = {
      // A 255-byte name whose last dot comes early.
      {"a", "." + repeat("b", 253), 1, "a." + repeat("b", 249) + " (1)"},
      {"a", "." + repeat("b", 253), 12, "a." + repeat("b", 248) + " (12)"},
      {"a", "." + repeat("b", 253), 0, "a." + repeat("b", 253)},
      // The extension alone is longer than the limit.
      {"stem", long_ext, 3, "stem." + repeat("e", 246) + " (3)"},
      {"stem", long_ext, 0, "stem." + repeat("e", 250)},
      {"", long_ext, 18446744073709551615u, "." + repeat("e", 231) + " (18446744073709551615)"},
      // The cut lands inside a two-byte character: the name ends before it.
      {"a", "." + repeat("\xc3\xa9", 127), 1, "a." + repeat("\xc3\xa9", 124) + " (1)"},
  };
  for (const Case& c : cases) {
    const std::string name = dz::format_dedupe_filename(c.stem, c.ext, c.n);
    EXPECT_EQ(name, c.expected) << c.n;
    EXPECT_LE(name.size(), 255u);
  }
}

// Only a slash against a backslash and ASCII letter case are ignored; a trailing separator, a "."
// segment or non-ASCII letters of another case keep two paths apart.
TEST(SamePathTarget, IgnoresSeparatorKindAndAsciiCaseOnly) {
  struct Case {
    std::string a, b;
    bool same;
  };
  const Case cases[] = {
      {"C:/Users/x/Downloads/File.ZIP", "c:\\users\\x\\downloads\\file.zip", true},
      {"/home/u/a.bin", "/home/u/a.bin", true},
      {"/home/u/A.bin", "/home/u/a.bin", true},
      {"/dl/\xc3\x89t\xc3\xa9", "/dl/\xc3\xa9t\xc3\xa9", false},  // non-ASCII case differs
      {"C:\\dl\\a", "C:\\dl\\a\\", false},
      {"C:\\dl\\.\\a", "C:\\dl\\a", false},
      {"", "", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dz::same_path_target(c.a, c.b), c.same) << c.a << " vs " << c.b;
  }
}

}  // namespace
