#include "naming/content_disposition.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

TEST(ExtractFilenameFromCd, PicksTheNameTheHeaderCarries) {
  struct Case {
    std::string value;
    std::optional<std::string> name;
  };
  const Case cases[] = {
      {"attachment; filename=report.pdf", "report.pdf"},
      {"attachment; filename=\"a;b.txt\"", "a;b.txt"},
      {"inline; filename=\"  spaced name.txt  \"", "spaced name.txt"},
      {"attachment; filename=\"\"quoted\"\"", "quoted"},
      // The extended form wins over the plain one, in either order.
      {"attachment; filename=\"plain.txt\"; filename*=UTF-8''%E2%82%AC%20rates.txt",
       "\xe2\x82\xac rates.txt"},
      {"attachment; filename*=UTF-8''ext.txt; filename=plain.txt", "ext.txt"},
      // Charsets: Latin-1 maps bytes to code points; anything else is read as UTF-8.
      {"attachment; filename*=iso-8859-1''caf%E9.txt", "caf\xc3\xa9.txt"},
      {"attachment; filename*=LATIN1''caf%E9.txt", "caf\xc3\xa9.txt"},
      {"attachment; filename*=UTF-8''caf%E9.txt", "caf\xef\xbf\xbd.txt"},
      {"attachment; filename*=iso-8859-1''a%85b.txt", "ab.txt"},  // 0x85: a control, removed
      {"attachment; filename*=UTF-8'en'it's.txt", "it's.txt"},    // later apostrophes stay
      {"attachment; filename*=%41.txt", "A.txt"},                 // no charset: UTF-8
      {"attachment; filename*=\"UTF-8''quoted%20ext.txt\"", "quoted ext.txt"},
      // A decoded "/" is sanitized, so the name stays inside the folder.
      {"attachment; filename*=UTF-8''a%2Fb.txt", "a_b.txt"},
      {"attachment; filename*=UTF-8''..%2F..%2Fetc%2Fpasswd", ".._.._etc_passwd"},
      {"attachment; filename=\"../../x\"", ".._.._x"},
      {"attachment; filename=/etc/passwd", "_etc_passwd"},
      {"attachment; filename=CON.txt", "_CON.txt"},
      {"attachment; filename*=UTF-8''a%0Ab%09c.txt", "abc.txt"},
      // First acceptable plain name wins; last acceptable extended name wins.
      {"attachment; filename=first.txt; filename=second.txt", "first.txt"},
      {"attachment; filename*=UTF-8''one.txt; filename*=UTF-8''two.txt", "two.txt"},
      {"attachment; filename*=UTF-8''one.txt; filename*=UTF-8''", "one.txt"},
      // Rejected values leave the name to the next parameter or to nothing.
      {"attachment; filename=", std::nullopt},
      {"attachment; filename=\"\"", std::nullopt},
      {"attachment; filename=download.bin", std::nullopt},
      {"attachment; filename=\"...\"; filename=real.txt", "real.txt"},
      // Parameter names are matched case-insensitively, with nothing before the "=".
      {"attachment; FILENAME=Report.PDF", "Report.PDF"},
      {"attachment; FileName*=utf-8''x.bin", "x.bin"},
      {"attachment; filename = x.txt", std::nullopt},
      {"attachment", std::nullopt},
      {"", std::nullopt},
      // The plain form is not percent-decoded; "+" stays in either form.
      {"attachment; filename=a%20b+c.txt", "a%20b+c.txt"},
      {"attachment; filename*=UTF-8''a+b.txt", "a+b.txt"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dz::extract_filename_from_cd(c.value), c.name) << c.value;
  }
}

TEST(SplitCdParams, SplitsOnSemicolonsOutsideQuotes) {
  using V = std::vector<std::string_view>;
  EXPECT_EQ(dz::split_cd_params(""), V{});
  EXPECT_EQ(dz::split_cd_params("attachment"), V{"attachment"});
  EXPECT_EQ(dz::split_cd_params("a;b;"), (V{"a", "b"}));
  EXPECT_EQ(dz::split_cd_params("a;;b"), (V{"a", "", "b"}));
  EXPECT_EQ(dz::split_cd_params(";a"), (V{"", "a"}));
  EXPECT_EQ(dz::split_cd_params("a; f=\"x;y\"; g"), (V{"a", " f=\"x;y\"", " g"}));
  EXPECT_EQ(dz::split_cd_params("a; f=\"x;y"), (V{"a", " f=\"x;y"}));  // unclosed quote
}

TEST(PercentDecodeRaw, DecodesOnlyCompleteEscapes) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"a%20b", "a b"},
      {"%41%62", "Ab"},
      {"%e2%82%AC", "\xe2\x82\xac"},
      {"%4%41", "%4%41"},  // the "%" inside a failed escape starts nothing
      {"%zz", "%zz"},
      {"100%", "100%"},
      {"%4", "%4"},
      {"a+b", "a+b"},
      {"%00", std::string(1, '\0')},
      {"%FF", "\xff"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(dz::percent_decode_raw(c.in), c.out) << c.in;
}

}  // namespace
