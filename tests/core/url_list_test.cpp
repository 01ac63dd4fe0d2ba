#include "importer/url_list.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include "naming/file_names.h"
#include "naming/sanitize_filename.h"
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

// One line per given name, each with an address of its own.
std::string list_naming(const std::vector<std::string>& given) {
  std::string text;
  for (std::size_t i = 0; i < given.size(); ++i) {
    text += "https://h/" + std::to_string(i) + " | " + given[i] + "\n";
  }
  return text;
}

// The numbering as first written: every entry tries the candidates from 1 on. Quadratic in equal
// names, but plainly right, so it is the reference the importer's numbering must match.
std::vector<std::string> reference_names(const std::vector<std::string>& given) {
  std::unordered_set<std::string> used;
  std::vector<std::string> out;
  for (const std::string& raw : given) {
    std::string name = dz::sanitize_filename(raw);
    if (used.contains(name)) {
      const auto [stem, ext] = dz::split_filename_stem_ext(name);
      for (std::uint64_t k = 1;; ++k) {
        std::string candidate = dz::format_dedupe_filename(stem, ext, k);
        if (!used.contains(candidate)) {
          name = std::move(candidate);
          break;
        }
      }
    }
    used.insert(name);
    out.push_back(name);
  }
  return out;
}

TEST(ParseUrlListContent, NumbersEqualNamesPastTheNumbersAlreadyTaken) {
  struct Case {
    std::vector<std::string> given;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {{"a.bin", "a.bin", "a (1).bin", "a.bin"},
       {"a.bin", "a (1).bin", "a (1) (1).bin", "a (2).bin"}},
      {{"a (1).bin", "a.bin", "a.bin"}, {"a (1).bin", "a.bin", "a (2).bin"}},
      {{"a.bin", "a (2).bin", "a.bin", "a.bin"}, {"a.bin", "a (2).bin", "a (1).bin", "a (3).bin"}},
      {{"a.bin", "a.bin", "a (2).bin", "a.bin"}, {"a.bin", "a (1).bin", "a (2).bin", "a (3).bin"}},
      {{"a.bin", "A.bin", "a.bin", "A.bin"}, {"a.bin", "A.bin", "a (1).bin", "A (1).bin"}},
      {{"a", "a", "a (1)", "a"}, {"a", "a (1)", "a (1) (1)", "a (2)"}},
      {{".bashrc", ".bashrc", ".bashrc (1)"}, {".bashrc", ".bashrc (1)", ".bashrc (1) (1)"}},
      {{"x.tar.gz", "x.tar.gz", "x (1).tar.gz"}, {"x.tar.gz", "x (1).tar.gz", "x (1) (1).tar.gz"}},
      // A name seen again after others took numbers of it goes on from the first free one.
      {{"b.iso", "b.iso", "b.iso", "b (4).iso", "b.iso", "b.iso"},
       {"b.iso", "b (1).iso", "b (2).iso", "b (4).iso", "b (3).iso", "b (5).iso"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(names(parse_url_list_content(list_naming(c.given))), c.expected) << c.given[0];
  }
  // Names at the length limit: the numbered ones shorten their stem, and still never repeat.
  const std::string long_stem(251, 'n');
  EXPECT_EQ(names(parse_url_list_content(
                list_naming({long_stem + ".bin", long_stem + ".bin", long_stem + ".bin"}))),
            reference_names({long_stem + ".bin", long_stem + ".bin", long_stem + ".bin"}));
}

TEST(ParseUrlListContent, NumberingMatchesTheReferenceOnGeneratedLists) {
  const std::string long_stem(250, 'l');
  std::string accented;
  for (int i = 0; i < 126; ++i) accented += "\xc3\xa9";
  const std::vector<std::string> pool = {
      "a.bin",
      "a (1).bin",
      "a (2).bin",
      "a (1) (1).bin",
      "A.bin",
      "a.BIN",
      "a",
      "a (1)",
      "a (0).bin",
      ".bashrc",
      ".bashrc (1)",
      "x.tar.gz",
      "x (1).tar.gz",
      "x.TAR.GZ",
      "r\xc3\xa9.pdf",
      long_stem + ".bin",
      long_stem + ".tar.gz",
      accented + ".bin",
      "a:b.bin",
      "a_b.bin",
      "con.txt",
      "dots...",
  };
  std::mt19937 random(20240515);
  for (int round = 0; round < 300; ++round) {
    // Few names, often repeated: most entries collide with earlier ones.
    const std::size_t kinds = 1 + random() % pool.size();
    const std::size_t count = 1 + random() % 200;
    std::vector<std::string> given;
    for (std::size_t i = 0; i < count; ++i) given.push_back(pool[random() % kinds]);
    ASSERT_EQ(names(parse_url_list_content(list_naming(given))), reference_names(given))
        << "round " << round;
  }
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
