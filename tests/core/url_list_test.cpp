#include "importer/url_list.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/sandbox.h"

namespace {

using dz::BatchUrlItem;
using dz::parse_url_list_content;

std::vector<std::string> names(const std::vector<BatchUrlItem>& items) {
  std::vector<std::string> out;
  for (const BatchUrlItem& item : items) out.push_back(item.filename);
  return out;
}

TEST(ParseUrlListContent, SkipsBlankAndCommentLines) {
  EXPECT_TRUE(parse_url_list_content("# mirrors\n\n// old\n  \n").empty());
  EXPECT_TRUE(parse_url_list_content("").empty());
  EXPECT_TRUE(parse_url_list_content("\n\n").empty());
  // Comment markers count only at the start of the trimmed line.
  const auto items = parse_url_list_content("  # note\nhttps://h/a.zip # not a comment\n");
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].url, "https://h/a.zip # not a comment");
}

TEST(ParseUrlListContent, SplitsUrlAndNameAtTheFirstBarElseTheFirstTab) {
  struct Case {
    std::string line;
    BatchUrlItem item;
  };
  const Case cases[] = {
      {"https://example.com/r.pdf | My Report.pdf",
       {"https://example.com/r.pdf", "My Report.pdf", true}},
      {"https://example.com/r.pdf\tTabbed.pdf", {"https://example.com/r.pdf", "Tabbed.pdf", true}},
      {"https://example.com/r.pdf\tx|Barred.pdf",
       {"https://example.com/r.pdf\tx", "Barred.pdf", true}},
      {"https://example.com/r.pdf|a|b.pdf", {"https://example.com/r.pdf", "a_b.pdf", true}},
      {"https://example.com/r.pdf | ", {"https://example.com/r.pdf", "r.pdf", true}},
      {"https://example.com/r.pdf|../../etc/passwd",
       {"https://example.com/r.pdf", ".._.._etc_passwd", true}},
      {"HTTP://EXAMPLE.COM/Upper.iso", {"HTTP://EXAMPLE.COM/Upper.iso", "Upper.iso", false}},
      {"ftp://example.com/pub/file.iso", {"ftp://example.com/pub/file.iso", "file.iso", false}},
      {"https://example.com/My%20File.zip",
       {"https://example.com/My%20File.zip", "My%20File.zip", true}},
      {"https://example.com/d/report.pdf?x=1#top",
       {"https://example.com/d/report.pdf?x=1#top", "report.pdf", true}},
      {"not a url", {"not a url", "download_1.bin", false}},
      {"\xe3\x80\x80https://example.com/w.txt\xc2\xa0",
       {"https://example.com/w.txt", "w.txt", true}},
  };
  for (const Case& c : cases) {
    const auto items = parse_url_list_content(c.line);
    ASSERT_EQ(items.size(), 1u) << c.line;
    EXPECT_EQ(items[0], c.item) << c.line;
  }
}

TEST(ParseUrlListContent, NumbersEntriesWithoutSkippedLines) {
  const auto items = parse_url_list_content(
      "# header\nhttps://a.example/x/\n\nhttps://b.example/\n// skip\nhttps://c.example/dir/\n");
  EXPECT_EQ(names(items),
            (std::vector<std::string>{"download_1.bin", "download_2.bin", "download_3.bin"}));
}

TEST(ParseUrlListContent, MakesNamesUniqueWithinTheList) {
  EXPECT_EQ(
      names(parse_url_list_content("https://h/1|a.zip\nhttps://h/2|a.zip\nhttps://h/3|A.zip")),
      (std::vector<std::string>{"a.zip", "a (1).zip", "A.zip"}));
  EXPECT_EQ(
      names(parse_url_list_content("https://h/1|a.zip\nhttps://h/2|a.zip\nhttps://h/3|a (1).zip")),
      (std::vector<std::string>{"a.zip", "a (1).zip", "a (1) (1).zip"}));
  // Invalid entries take part too, and two-part extensions stay whole.
  EXPECT_EQ(
      names(parse_url_list_content("ftp://h/x.tar.gz\nhttps://h/x.tar.gz\nhttps://h/x.tar.gz")),
      (std::vector<std::string>{"x.tar.gz", "x (1).tar.gz", "x (2).tar.gz"}));
}

TEST(ParseUrlListContent, TreatsLineEndingsAlike) {
  const auto lf = parse_url_list_content("https://h/a.zip\nhttps://h/b.zip\n");
  EXPECT_EQ(parse_url_list_content("https://h/a.zip\r\nhttps://h/b.zip\r\n"), lf);
  EXPECT_EQ(parse_url_list_content("https://h/a.zip\nhttps://h/b.zip"), lf);
  EXPECT_EQ(lf.size(), 2u);
}

TEST(ParseUrlListContent, KeepsALeadingByteOrderMark) {
  const auto items = parse_url_list_content("\xef\xbb\xbfhttps://h/a.zip\n\xef\xbb\xbf# x\n");
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].url, "\xef\xbb\xbfhttps://h/a.zip");
  EXPECT_FALSE(items[0].valid);
  EXPECT_FALSE(items[1].valid);  // not a comment either
}

TEST(ParseUrlListFile, ReadsUtf8FilesAndReportsReadErrors) {
  dz::test::Sandbox sandbox;
  const auto write = [&](const char* name, const std::string& bytes) {
    std::ofstream(sandbox / name, std::ios::binary) << bytes;
    return sandbox / name;
  };
  const auto good = dz::parse_url_list_file(write("list.txt", "https://h/a.zip | A.zip\n"));
  ASSERT_TRUE(good) << good.error();
  ASSERT_EQ(good->size(), 1u);
  EXPECT_EQ((*good)[0].filename, "A.zip");

  const auto latin1 = dz::parse_url_list_file(write("latin1.txt", "https://h/caf\xe9.zip\n"));
  ASSERT_FALSE(latin1);
  EXPECT_FALSE(latin1.error().empty());

  const auto missing = dz::parse_url_list_file(sandbox / "missing.txt");
  ASSERT_FALSE(missing);
  EXPECT_FALSE(missing.error().empty());
}

}  // namespace
