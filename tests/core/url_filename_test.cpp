#include "naming/url_filename.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ExtractFilenameFromUrl, UsesTheLastPathSegmentOrANumberedFallback) {
  struct Case {
    std::string url;
    std::uint64_t n;
    std::string name;
  };
  const Case cases[] = {
      {"https://example.com/files/report.pdf", 1, "report.pdf"},
      {"https://example.com/files/report.pdf?x=1#frag", 1, "report.pdf"},
      {"https://example.com/My%20File.zip", 1, "My%20File.zip"},
      {"https://example.com/a b.zip", 1, "a%20b.zip"},
      {"https://example.com/dir/", 3, "download_3.bin"},
      {"https://example.com", 7, "download_7.bin"},
      {"not a url", 1, "download_1.bin"},
      {"mailto:someone@example.com", 2, "download_2.bin"},
      {"ftp://example.com/pub/file.iso", 1, "file.iso"},
      {"HTTP://EXAMPLE.COM/UPPER.TXT", 1, "UPPER.TXT"},
      {"https://example.com/a/..", 4, "download_4.bin"},
      {"https://example.com/a/%2e%2e/b.txt", 1, "b.txt"},
      {"https://example.com/con", 1, "_con"},
      {"https://example.com/x:y*z", 1, "x_y_z"},
      {"https://example.com/...", 1, "download.bin"},
      {"https://example.com/%E2%82%AC.txt", 1, "%E2%82%AC.txt"},
      {"https://example.com/\xe2\x82\xac.txt", 1, "%E2%82%AC.txt"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dz::extract_filename_from_url(c.url, c.n), c.name) << c.url;
  }
}

}  // namespace
