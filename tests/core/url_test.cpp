#include "naming/url.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Case {
  std::string input;
  std::string href;  // empty: parsing fails
};

TEST(ParseUrl, SerializesAsTheUrlStandardSays) {
  const Case cases[] = {
      // Scheme, trimming, tabs and newlines, backslashes and extra slashes of special schemes.
      {"http://example.com/a/b?c#d", "http://example.com/a/b?c#d"},
      {" \t\x01http://Example.COM/\x1f ", "http://example.com/"},
      {"HTTPS://EXAMPLE.com", "https://example.com/"},
      {"http://ex\tam\nple.com/a\r/b", "http://example.com/a/b"},
      {"http:\\\\example.com\\a\\b", "http://example.com/a/b"},
      {"http:example.com/x", "http://example.com/x"},
      {"http:///example.com/", "http://example.com/"},
      {"http://example.com\\x", "http://example.com/x"},
      // Path percent-encoding; existing escapes are kept as they are.
      {"http://example.com/a b", "http://example.com/a%20b"},
      {"http://example.com/\xc3\xa9", "http://example.com/%C3%A9"},
      {"http://example.com/{x}`\"<>", "http://example.com/%7Bx%7D%60%22%3C%3E"},
      {"http://example.com/a%zz%2F", "http://example.com/a%zz%2F"},
      // Dot segments, also percent-encoded.
      {"http://example.com/%2e/a", "http://example.com/a"},
      {"http://example.com/a/%2E%2e/b", "http://example.com/b"},
      {"http://example.com/a/..", "http://example.com/"},
      {"http://example.com/a/.", "http://example.com/a/"},
      {"http://example.com/./../x", "http://example.com/x"},
      {"http://example.com/a/.%2e?q", "http://example.com/?q"},
      {"http://example.com/..%2f", "http://example.com/..%2f"},
      // Ports.
      {"http://example.com:80/", "http://example.com/"},
      {"https://example.com:443/", "https://example.com/"},
      {"https://example.com:80/", "https://example.com:80/"},
      {"http://example.com:08080/", "http://example.com:8080/"},
      {"http://example.com:/", "http://example.com/"},
      {"http://example.com:65535", "http://example.com:65535/"},
      {"http://example.com:65536/", ""},
      {"http://example.com:8a/", ""},
      // IPv4 in its number forms.
      {"http://0x7f.1/", "http://127.0.0.1/"},
      {"http://2130706433/", "http://127.0.0.1/"},
      {"http://0177.0.0.1/", "http://127.0.0.1/"},
      {"http://1.2.3.4./", "http://1.2.3.4/"},
      {"http://4294967295/", "http://255.255.255.255/"},
      {"http://4294967296/", ""},
      {"http://256.0.0.1/", ""},
      {"http://1.2.3.4.5/", ""},
      {"http://foo.09/", ""},
      {"http://example.1com/", "http://example.1com/"},
      // IPv6.
      {"http://[::1]:8080/", "http://[::1]:8080/"},
      {"http://[0:0:0:0:0:0:0:1]/", "http://[::1]/"},
      {"http://[1:0:0:2::3:0]/", "http://[1::2:0:0:3:0]/"},
      {"http://[::127.0.0.1]/", "http://[::7f00:1]/"},
      {"http://[ABCD:0:0:0:1:0:0:0]/", "http://[abcd::1:0:0:0]/"},
      {"http://[::1/", ""},
      {"http://[:1]/", ""},
      {"http://[1:2:3:4:5:6:7:8:9]/", ""},
      // Domains: percent-decoded, ASCII lower-cased, forbidden characters refused, non-ASCII kept.
      {"http://ex%41mple.com/", "http://example.com/"},
      {"http://m\xc3\xbcnchen.de/", "http://m\xc3\xbcnchen.de/"},
      {"http://a b/", ""},
      {"http://a%20b/", ""},
      {"http://a<b/", ""},
      {"http://", ""},
      {"http://:80/", ""},
      // User info.
      {"http://user:pa ss@host/", "http://user:pa%20ss@host/"},
      {"http://@host/", "http://host/"},
      {"http://a@b@c/", "http://a%40b@c/"},
      {"http://user@/", ""},
      // Query and fragment encode sets.
      {"http://example.com/?q=a b'c\"", "http://example.com/?q=a%20b%27c%22"},
      {"foo://example.com/?q='", "foo://example.com/?q='"},
      {"http://example.com/#a b`", "http://example.com/#a%20b%60"},
      {"http://example.com/a?b#c?d", "http://example.com/a?b#c?d"},
      // Non-special schemes and opaque paths.
      {"mailto:user@example.com", "mailto:user@example.com"},
      {"foo://host/a/../b", "foo://host/b"},
      {"foo:/a/b", "foo:/a/b"},
      {"foo://ho%zzst/", "foo://ho%zzst/"},
      // File URLs.
      {"file:///C:/x/y.txt", "file:///C:/x/y.txt"},
      {"file://localhost/etc", "file:///etc"},
      {"file:c:\\a", "file:///c:/a"},
      {"file://C|/a/../..", "file:///C:/"},
      {"file://server/share", "file://server/share"},
      // No scheme.
      {"not a url", ""},
      {"", ""},
      {"1http://x", ""},
      {"//example.com/x", ""},
      {"http", ""},
  };
  for (const Case& c : cases) {
    std::string error;
    const auto url = dz::parse_url(c.input, &error);
    if (c.href.empty()) {
      EXPECT_FALSE(url.has_value()) << c.input << " parsed as " << url->href();
      EXPECT_FALSE(error.empty()) << c.input;
    } else {
      ASSERT_TRUE(url.has_value()) << c.input << ": " << error;
      EXPECT_EQ(url->href(), c.href) << c.input;
    }
  }
}

TEST(ParseUrl, ExposesComponentsAndPathSegments) {
  const auto url = dz::parse_url("https://u:p@Host.example:8443/a/My%20File.zip?x=1#frag");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->scheme, "https");
  EXPECT_EQ(url->username, "u");
  EXPECT_EQ(url->password, "p");
  EXPECT_EQ(url->host, "host.example");
  EXPECT_EQ(url->port, 8443);
  EXPECT_EQ(url->query, "x=1");
  EXPECT_EQ(url->fragment, "frag");
  ASSERT_NE(url->path_segments(), nullptr);
  EXPECT_EQ(*url->path_segments(), (std::vector<std::string>{"a", "My%20File.zip"}));

  const auto root = dz::parse_url("http://example.com");
  ASSERT_TRUE(root);
  EXPECT_EQ(*root->path_segments(), (std::vector<std::string>{""}));

  const auto mail = dz::parse_url("mailto:someone@example.com");
  ASSERT_TRUE(mail);
  EXPECT_EQ(mail->path_segments(), nullptr);
  EXPECT_EQ(mail->pathname(), "someone@example.com");
}

TEST(ParseUrl, ReportsWhyParsingFailed) {
  std::string error;
  EXPECT_FALSE(dz::parse_url("example.com/file.zip", &error));
  EXPECT_EQ(error, "relative URL without a base");
  EXPECT_FALSE(dz::parse_url("http://example.com:99999/", &error));
  EXPECT_EQ(error, "invalid port number");
}

}  // namespace
