#include "naming/sanitize_filename.h"

#include <gtest/gtest.h>

#include <string>

#include "base/unicode.h"

namespace {

struct Case {
  std::string input;
  std::string expected;
};

std::string repeat(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(SanitizeFilename, FollowsTheNamingRules) {
  const Case cases[] = {
      // Query and fragment are cut off, the query first.
      {"report.pdf?token=1#part", "report.pdf"},
      {"a#b?c", "a"},
      {"?x", "download.bin"},
      // Nothing usable left.
      {"", "download.bin"},
      {"...", "download.bin"},
      {" \t ", "download.bin"},
      // Reserved characters become "_"; surrounding white space is trimmed.
      {"  my<file>:notes.txt  ", "my_file__notes.txt"},
      {"a\"b/c\\d|e*f", "a_b_c_d_e_f"},
      // Trailing dots and blanks go, leading dots stay.
      {"name. . .", "name"},
      {".hidden", ".hidden"},
      // Control characters are removed, not replaced.
      {"a\tb\nc.txt", "abc.txt"},
      {std::string("a\0b", 3), "ab"},
      {"x\x7fy", "xy"},
      {"x\xc2\x85y\xc2\x9f.txt", "xy.txt"},  // U+0085, U+009F
      // Bidirectional controls are removed, so a name reads in the order it is stored.
      {"invoice\xe2\x80\xaetxt.exe", "invoicetxt.exe"},                  // U+202E
      {"\xe2\x80\x8eg\xe2\x80\x8fh\xd8\x9c.txt", "gh.txt"},              // U+200E, U+200F, U+061C
      {"\xe2\x80\xaag\xe2\x80\xabh\xe2\x80\xaci\xe2\x80\xadj", "ghij"},  // U+202A-U+202D
      {"\xe2\x81\xa6g\xe2\x81\xa7h\xe2\x81\xa8i\xe2\x81\xa9.txt", "ghi.txt"},  // U+2066-9
      {"\xe2\x80\xae", "download.bin"},
      {"\xe2\x80\x8d\xe2\x81\xa5.txt", "\xe2\x80\x8d\xe2\x81\xa5.txt"},  // U+200D, U+2065
      // Non-ASCII white space is trimmed at the ends only.
      {"\xe3\x80\x80name\xc2\xa0x\xe2\x80\x83", "name\xc2\xa0x"},  // U+3000 ... U+00A0 ... U+2003
      // Reserved device names are defused, compared ASCII case-insensitively before the first dot.
      {"con", "_con"},
      {"Com1.tar.gz", "_Com1.tar.gz"},
      {"aux ", "_aux"},
      {"LPT9.txt", "_LPT9.txt"},
      {"nul.", "_nul"},
      {"console.txt", "console.txt"},
      {"COM0", "COM0"},
      {"LPT10.txt", "LPT10.txt"},
      // Hostile names stay a single name inside the folder.
      {"../../x", ".._.._x"},
      {"/etc/passwd", "_etc_passwd"},
      {"..", "download.bin"},
      // Invalid UTF-8 becomes U+FFFD so the result is always valid text.
      {"a\xff.txt", "a\xef\xbf\xbd.txt"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dz::sanitize_filename(c.input), c.expected) << "input: " << c.input;
  }
}

TEST(SanitizeFilename, CutsLongNamesToAtMost255BytesOnACharacterBoundary) {
  const std::string letters = repeat("a", 300);
  EXPECT_EQ(dz::sanitize_filename(letters), repeat("a", 255));

  const std::string two_byte = repeat("\xc3\xa9", 200);  // 400 bytes
  EXPECT_EQ(dz::sanitize_filename(two_byte), repeat("\xc3\xa9", 127));

  const std::string exactly = repeat("b", 255);
  EXPECT_EQ(dz::sanitize_filename(exactly), exactly);

  // The device prefix comes first, then the cut.
  const std::string device = "con." + repeat("x", 260);
  const std::string result = dz::sanitize_filename(device);
  EXPECT_EQ(result.size(), 255u);
  EXPECT_EQ(result.substr(0, 5), "_con.");

  // A cut never leaves a trailing dot trimmed afterwards: nothing is trimmed after the cut.
  const std::string dotted = repeat("c", 254) + ". " + repeat("d", 10);
  EXPECT_EQ(dz::sanitize_filename(dotted), repeat("c", 254) + ".");
}

TEST(SanitizeFilename, AlwaysYieldsValidUtf8WithinTheLimit) {
  const std::string inputs[] = {repeat("\xf0\x9f\x98\x80", 70), repeat("\xe2\x82\xac", 90) + "?q",
                                repeat("\xff\xfe", 200), "\xe2\x82"};
  for (const std::string& input : inputs) {
    const std::string out = dz::sanitize_filename(input);
    EXPECT_FALSE(out.empty());
    EXPECT_LE(out.size(), 255u);
    EXPECT_TRUE(dz::unicode::is_valid_utf8(out)) << input;
  }
}

}  // namespace
