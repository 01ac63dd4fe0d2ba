/*
 * Checks the application context that build_app_context assembles: names, version, main window
 * geometry, content security policy, and the built-in web assets and icon images. The version test
 * reads the first line of the file named by DZ_VERSION_FILE. It requires both the stored text and
 * its parsed major, minor and patch to match that line, so the context follows that file rather
 * than a fixed literal. The asset tests go through serve_asset, decode_embedded_file and
 * find_embedded_file, so the host's asset lookup runs against the real built-in bundle.
 */
#include "app/app_context.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "host/asset_server.h"

namespace dz {
namespace {

TEST(AppContextTest, ProductAndWindow) {
  const AppContext c = build_app_context();
  EXPECT_EQ(c.product_name, "DiroZadorira");
  std::ifstream version_file(DZ_VERSION_FILE);
  std::string stated;
  std::getline(version_file, stated);
  EXPECT_EQ(c.version_text, stated);
  const auto version = parse_semantic_version(c.version_text);
  ASSERT_TRUE(version);
  EXPECT_EQ(c.version.major, version->major);
  EXPECT_EQ(c.version.minor, version->minor);
  EXPECT_EQ(c.version.patch, version->patch);
  EXPECT_EQ(c.description, "DiroZadorira - Multi-Segmented 3D Download Manager");
  EXPECT_EQ(c.window.label, "main");
  EXPECT_EQ(c.window.title, "DiroZadorira - Multi-Segmented 3D Download Manager");
  EXPECT_EQ(c.window.width, 1240);
  EXPECT_EQ(c.window.height, 820);
  EXPECT_EQ(c.window.min_width, 980);
  EXPECT_EQ(c.window.min_height, 650);
  EXPECT_EQ(c.window.page, "index.html");
}

TEST(AppContextTest, PolicyHasItsSevenDirectivesInOrder) {
  const std::string& csp = build_app_context().content_security_policy;
  // The length is pinned at 252 characters, so adding or changing a source in any directive
  // changes this number as well as the text.
  EXPECT_EQ(csp.size(), 252u);
  EXPECT_EQ(csp.back(), ';');
  std::vector<std::string> directives;
  // Each segment up to the next ';' loses one leading space and keeps its first word, the
  // directive name. Because the policy ends in ';', start lands exactly on size() after the last
  // segment, and find never returns npos inside the loop.
  for (std::size_t start = 0; start < csp.size();) {
    const std::size_t end = csp.find(';', start);
    std::string d = csp.substr(start, end - start);
    if (d.front() == ' ') d.erase(0, 1);
    directives.push_back(d.substr(0, d.find(' ')));
    start = end + 1;
  }
  EXPECT_EQ(directives,
            (std::vector<std::string>{"default-src", "script-src", "style-src", "font-src",
                                      "img-src", "connect-src", "media-src"}));
}

TEST(AppContextTest, SemanticVersionParsing) {
  EXPECT_TRUE(parse_semantic_version("1.0.7"));
  EXPECT_TRUE(parse_semantic_version("10.20.30"));
  // Rejected: too few or too many parts, a leading zero, a non-digit, an empty part, surrounding
  // spaces, a sign, and an eleven-digit part.
  for (const char* bad : {"", "1", "1.0", "1.0.7.0", "01.0.7", "1.0.x", "1..7", " 1.0.7", "1.0.7 ",
                          "-1.0.7", "99999999999.0.0"}) {
    EXPECT_FALSE(parse_semantic_version(bad)) << bad;
  }
}

// The assets built into this executable: the web interface's output, or the fallback page.
TEST(AppContextTest, EmbeddedPageIsServedWithThePolicy) {
  const AppContext c = build_app_context();
  ASSERT_NE(c.assets, nullptr);
  // The page is served through serve_asset with the policy. Every embedded file, not only the
  // page, must also decode.
  EXPECT_TRUE(c.assets->compressed);
  const AssetResponse page = serve_asset(*c.assets, "/index.html", c.content_security_policy);
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("<title>DiroZadorira - Multi-Segmented 3D Download Manager</title>"),
            std::string::npos);
  for (const EmbeddedFile& file : c.assets->files) {
    std::string bytes;
    EXPECT_TRUE(decode_embedded_file(*c.assets, file, bytes)) << file.path;
  }
}

TEST(AppContextTest, IconsFrom16To256Pixels) {
  const AppContext c = build_app_context();
  ASSERT_NE(c.icons, nullptr);
  for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
    const std::string path = "/" + std::to_string(size) + "x" + std::to_string(size) + ".png";
    const EmbeddedFile* icon = find_embedded_file(*c.icons, path);
    ASSERT_NE(icon, nullptr) << path;
    // PNG signature, then the IHDR chunk with the width and height (big-endian).
    ASSERT_GT(icon->stored.size(), 24u);
    EXPECT_EQ(icon->stored.substr(0, 8), std::string_view("\x89PNG\r\n\x1a\n", 8));
    // Folds four bytes, most significant first. The cast through unsigned char keeps bytes of 0x80
    // and above from sign-extending into the result.
    const auto be32 = [&](std::size_t at) {
      std::uint32_t v = 0;
      for (std::size_t i = 0; i < 4; ++i)
        v = v << 8 | static_cast<unsigned char>(icon->stored[at + i]);
      return v;
    };
    EXPECT_EQ(be32(16), static_cast<std::uint32_t>(size));
    EXPECT_EQ(be32(20), static_cast<std::uint32_t>(size));
  }
}

}  // namespace
}  // namespace dz
