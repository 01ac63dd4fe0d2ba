/*
 * Tests for serving embedded assets: a hand-made compressed set checks path matching,
 * percent-decoding, content types, the policy header and damaged entries; the generated fixture
 * set checks byte-for-byte round trips; a raw (uncompressed) set checks the recorded-size rule.
 * Each case goes through serve_asset, which finds the entry by exact path, decodes it and builds
 * the response, or through find_embedded_file and decode_embedded_file directly.
 */
#include "host/asset_server.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace dz::embedded {
extern const EmbeddedFileSet fixture_assets;  // generated from tests/host/fixture_assets
}

namespace dz {
namespace {

constexpr std::string_view kPolicy = "default-src 'self';";

std::string brotli(std::string_view text) {
  // The buffer starts at the largest size Brotli can produce for this input, plus slack, so one
  // call is enough; the EXPECT_TRUE fails the test if compression fails.
  std::string out(BrotliEncoderMaxCompressedSize(text.size()) + 16, '\0');
  std::size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(11, 22, BROTLI_MODE_GENERIC, text.size(),
                                    reinterpret_cast<const uint8_t*>(text.data()), &size,
                                    reinterpret_cast<uint8_t*>(out.data())));
  // BrotliEncoderCompress wrote the real compressed length into size, so the spare tail is cut
  // off.
  out.resize(size);
  return out;
}

// A hand-made compressed set, sorted by path, including entries whose stored data is damaged.
class AssetServerTest : public ::testing::Test {
 protected:
  AssetServerTest() {
    // stored_ is filled first because files_ is built from its elements; the two "four" copies
    // back the two size-mismatch entries.
    stored_ = {brotli("<p>page</p>"), brotli("a{}"),  brotli("console.log(1)"),
               "not brotli at all",   brotli("four"), brotli("four")};
    // Third field is the recorded original size: "four" is 4 bytes but is recorded as 3 and as 5,
    // and "/corrupt.js" holds text that is not Brotli at all.
    files_ = {
        {"/a b.css", stored_[1], 3},
        {"/assets/app.js", stored_[2], 14},
        {"/corrupt.js", stored_[3], 10},
        {"/index.html", stored_[0], 11},
        {"/longer-than-recorded.txt", stored_[4], 3},
        {"/shorter-than-recorded.txt", stored_[5], 5},
    };
    set_ = EmbeddedFileSet{files_, true};
  }

  std::vector<std::string> stored_;
  std::vector<EmbeddedFile> files_;
  EmbeddedFileSet set_;
};

TEST_F(AssetServerTest, ServesExactPathsWithTheirTypeAndPolicyOnHtmlOnly) {
  struct Case {
    std::string_view path;
    int status;
    std::string_view type;
    std::string_view body;
    bool has_policy;
  };
  // "/" serves index.html; "%20" is decoded to a space; paths are case-sensitive; ".." (even as
  // %2e%2e), a trailing slash, no leading slash, an empty path, a decoded NUL and bad or cut-off
  // escapes all give 404; damaged or mis-sized data gives 500.
  const Case cases[] = {
      {"/", 200, "text/html", "<p>page</p>", true},
      {"/index.html", 200, "text/html", "<p>page</p>", true},
      {"/assets/app.js", 200, "text/javascript", "console.log(1)", false},
      {"/a%20b.css", 200, "text/css", "a{}", false},
      {"/missing.js", 404, "text/plain", "Not Found", false},
      {"/ASSETS/app.js", 404, "text/plain", "Not Found", false},
      {"/assets/../index.html", 404, "text/plain", "Not Found", false},
      {"/assets/%2e%2e/index.html", 404, "text/plain", "Not Found", false},
      {"/index.html/", 404, "text/plain", "Not Found", false},
      {"index.html", 404, "text/plain", "Not Found", false},
      {"", 404, "text/plain", "Not Found", false},
      {"/index.html%00", 404, "text/plain", "Not Found", false},
      {"/%zz", 404, "text/plain", "Not Found", false},
      {"/index.html%", 404, "text/plain", "Not Found", false},
      {"/corrupt.js", 500, "text/plain", "Corrupt embedded asset", false},
      {"/longer-than-recorded.txt", 500, "text/plain", "Corrupt embedded asset", false},
      {"/shorter-than-recorded.txt", 500, "text/plain", "Corrupt embedded asset", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path));
    const AssetResponse r = serve_asset(set_, c.path, kPolicy);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.content_type, c.type);
    EXPECT_EQ(r.body, c.body);
    // Counted as having the policy only if it is the one and only header with exactly kPolicy as
    // its value.
    const bool has_policy = r.headers.size() == 1 &&
                            r.headers[0].first == "Content-Security-Policy" &&
                            r.headers[0].second == kPolicy;
    EXPECT_EQ(has_policy, c.has_policy);
    // Responses without the policy must carry no headers at all.
    if (!c.has_policy) {
      EXPECT_TRUE(r.headers.empty());
    }
  }
}

TEST(ContentTypeTest, KnownExtensionsAndFallback) {
  // Extensions match case-insensitively (".JS"), and a dot in a directory name is not an
  // extension, so "/dir.v1/file" falls back to octet-stream.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"/index.html", "text/html"},
      {"/x.JS", "text/javascript"},
      {"/m.mjs", "text/javascript"},
      {"/s.css", "text/css"},
      {"/i.svg", "image/svg+xml"},
      {"/p.png", "image/png"},
      {"/f.woff2", "font/woff2"},
      {"/d.json", "application/json"},
      {"/noext", "application/octet-stream"},
      {"/dir.v1/file", "application/octet-stream"},
      {"/x.unknown", "application/octet-stream"},
  };
  for (const auto& [path, type] : cases) EXPECT_EQ(content_type_for(path), type) << path;
}

std::string read_fixture(const std::string& rel) {
  // DZ_FIXTURE_ASSETS is prefixed to rel; the file is read whole in binary mode, and a file that
  // fails to open reads as an empty string.
  std::ifstream in(std::string(DZ_FIXTURE_ASSETS) + rel, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The generator's output, built from tests/host/fixture_assets: every byte value survives the
// trip through compression, the generated literal and decompression.
TEST(GeneratedAssetsTest, ServeTheFixtureFilesByteForByte) {
  const auto& set = embedded::fixture_assets;
  ASSERT_TRUE(set.compressed);
  ASSERT_EQ(set.files.size(), 3u);
  for (const std::string rel : {"/index.html", "/nested/app.js", "/nested/all-bytes.bin"}) {
    SCOPED_TRACE(rel);
    const AssetResponse r = serve_asset(set, rel, kPolicy);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, read_fixture(rel));
    const EmbeddedFile* file = find_embedded_file(set, rel);
    ASSERT_NE(file, nullptr);
    // The recorded original size must equal the length of the decoded body.
    EXPECT_EQ(file->original_size, r.body.size());
  }
}

TEST(EmbeddedFilesTest, RawSetChecksTheRecordedSize) {
  // "/bad" records 4 bytes but holds 3, so decoding must refuse it even though no decompression
  // takes place.
  const EmbeddedFile files[] = {{"/bad", "abc", 4}, {"/ok", "abc", 3}};
  const EmbeddedFileSet raw{files, false};
  std::string out;
  EXPECT_TRUE(decode_embedded_file(raw, *find_embedded_file(raw, "/ok"), out));
  EXPECT_EQ(out, "abc");
  EXPECT_FALSE(decode_embedded_file(raw, *find_embedded_file(raw, "/bad"), out));
  EXPECT_EQ(find_embedded_file(raw, "/missing"), nullptr);
}

}  // namespace
}  // namespace dz
