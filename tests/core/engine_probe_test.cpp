/*
 * Tests EngineProbe, which sends a HEAD and, when that reply lacks a size or range support or
 * fails, a GET for bytes=0-0, then merges both replies into a size, range support, a chunk count,
 * a content type and a file name. Each test starts its own FixtureServer, which answers per path
 * with scripted replies and logs every request. The tests check both the probe result and the
 * requests the server saw, so a probe that sends too many or too few requests also fails.
 */
#include "engine/engine_probe.h"

#include <gtest/gtest.h>

#include "support/fixture_server.h"

namespace {

using dz::EngineProbe;
using dz::test::FixtureServer;
using dz::test::Reply;
using dz::test::Route;
using namespace std::chrono_literals;

// The generic failure text the probe reports when neither request succeeds. Tests compare against
// it to tell it apart from a request's own error text.
constexpr const char* kNoConnection = "Failed to probe URL: connection could not be established";

// Without range support the answer is always 1. With ranges it is 1 for size 0, 2 up to 1,000,000
// bytes, 4 up to 5,000,000, 6 up to 50,000,000 and 8 above that. Each threshold is tested on both
// sides.
TEST(SuggestedChunks, GrowsWithTheSizeWhenRangesWork) {
  struct Case {
    bool ranges;
    std::uint64_t size;
    std::uint64_t chunks;
  };
  const Case cases[] = {
      {false, 0, 1},         {false, 100'000'000, 1}, {true, 0, 1},          {true, 1, 2},
      {true, 1'000'000, 2},  {true, 1'000'001, 4},    {true, 5'000'000, 4},  {true, 5'000'001, 6},
      {true, 50'000'000, 6}, {true, 50'000'001, 8},   {true, UINT64_MAX, 8},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dz::suggested_chunks(c.ranges, c.size), c.chunks) << c.ranges << " " << c.size;
  }
}

TEST(EngineProbe, HeadWithSizeAndRangesNeedsNoGet) {
  FixtureServer server;
  // The same reply answers HEAD and GET. 1,048,576 bytes is above 1,000,000 with ranges on, which
  // gives 4 chunks.
  server.serve("/file.bin", {.pattern_size = 1048576, .headers = {{"Content-Type", "a/b"}}});
  const auto r = EngineProbe().probe(server.url("/file.bin"));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->url, server.url("/file.bin"));
  EXPECT_EQ(r->filename, "file.bin");
  EXPECT_EQ(r->total_bytes, 1048576u);
  EXPECT_TRUE(r->supports_ranges);
  EXPECT_EQ(r->suggested_chunks, 4u);
  EXPECT_EQ(r->content_type, "a/b");
  const auto log = server.requests();
  // A single logged request shows that no GET fallback was sent once the HEAD supplied both the
  // size and range support.
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].method, "HEAD");
  EXPECT_EQ(log[0].user_agent, std::string(dz::kDownloadUserAgent));
  EXPECT_EQ(dz::kDownloadUserAgent.size(), 128u);
}

TEST(EngineProbe, CombinesTheHeadAndTheRangedGet) {
  FixtureServer server;
  // HEAD: a size but no Accept-Ranges; GET: 206 whose Content-Range states the real size.
  server.route("/a", {.get = {{.pattern_size = 7340032, .accept_ranges = false}},
                      .head = {{.pattern_size = 100, .accept_ranges = false}}});
  // HEAD refused; GET answers 200 with the whole body.
  server.route("/b", {.get = {{.body = std::string(123, 'x'),
                               .accept_ranges = false,
                               .ranges = Reply::Ranges::Ignore}},
                      .head = {{.status = 405}}});
  // HEAD: ranges but no size; GET: 200 with a length. The range support stays.
  server.route("/c", {.get = {{.pattern_size = 500, .ranges = Reply::Ranges::Ignore}},
                      .head = {{.pattern_size = 500, .length = Reply::Length::Chunked}}});
  // GET 206 whose total is unknown.
  server.route("/d", {.get = {{.pattern_size = 10, .headers = {{"Content-Range", "bytes 0-0/*"}}}},
                      .head = {{.status = 405}}});
  // GET 206 whose total has blanks around it.
  server.route("/e",
               {.get = {{.pattern_size = 10, .headers = {{"Content-Range", "bytes 0-0/ 77 "}}}},
                .head = {{.status = 405}}});
  struct Case {
    const char* path;
    std::uint64_t size;
    bool ranges;
    std::uint64_t chunks;
  };
  // For /a the Content-Range total replaces the HEAD's 100, and the 206 itself proves range
  // support, so 7,340,032 gives 6 chunks. For /b a 200 that ignores the range means no ranges and
  // 1 chunk. For /d the total "*" leaves size 0, so 1 chunk even with ranges. For /e the total is
  // read after trimming the blanks: 77 gives 2 chunks.
  const Case cases[] = {
      {"/a", 7340032, true, 6}, {"/b", 123, false, 1}, {"/c", 500, true, 2},
      {"/d", 0, true, 1},       {"/e", 77, true, 2},
  };
  for (const Case& c : cases) {
    const auto r = EngineProbe().probe(server.url(c.path));
    ASSERT_TRUE(r) << c.path << ": " << r.error();
    EXPECT_EQ(r->total_bytes, c.size) << c.path;
    EXPECT_EQ(r->supports_ranges, c.ranges) << c.path;
    EXPECT_EQ(r->suggested_chunks, c.chunks) << c.path;
    const auto log = server.requests(c.path);
    // Every case sends a HEAD first and then the ranged GET, so log[1] is the GET.
    ASSERT_EQ(log.size(), 2u) << c.path;
    EXPECT_EQ(log[1].method, "GET");
    EXPECT_EQ(log[1].range, "bytes=0-0");
    EXPECT_EQ(log[1].user_agent, std::string(dz::kDownloadUserAgent));
  }
}

TEST(EngineProbe, ReadsHeaderValuesOnlyWhenTheyAreUsable) {
  FixtureServer server;
  // The GET always answers 404. The probe still succeeds, so these cases show how the HEAD's
  // header values are read.
  const auto probe_with = [&](const std::string& path, Reply head) {
    server.route(path, {.get = {{.status = 404}}, .head = {std::move(head)}});
    return EngineProbe().probe(server.url(path));
  };
  struct LengthCase {
    const char* value;
    std::uint64_t size;
  };
  // ("-5" and an empty value never get here: the HTTP client refuses such a response.)
  const LengthCase lengths[] = {{"42", 42},
                                {"+5", 5},
                                {"12a", 0},
                                {"0x10", 0},
                                {"18446744073709551615", UINT64_MAX},
                                {"18446744073709551616", 0}};
  // The counter carries on into the ranges loop, so every route path stays unique on the shared
  // server.
  int i = 0;
  for (const LengthCase& c : lengths) {
    const auto r =
        probe_with("/len" + std::to_string(i++),
                   {.length = Reply::Length::Close, .headers = {{"Content-Length", c.value}}});
    ASSERT_TRUE(r) << c.value << ": " << r.error();
    EXPECT_EQ(r->total_bytes, c.size) << c.value;
  }

  struct RangesCase {
    const char* value;
    bool ranges;
  };
  // The token is matched without regard to case. "none" and an empty value both mean no range
  // support.
  const RangesCase ranges[] = {{"bytes", true}, {"Bytes", true}, {"none", false}, {"", false}};
  for (const RangesCase& c : ranges) {
    const auto r = probe_with("/ranges" + std::to_string(i++),
                              {.body = "abc", .headers = {{"Accept-Ranges", c.value}}});
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->supports_ranges, c.ranges) << c.value;
  }

  const auto typed = probe_with("/typed", {.headers = {{"Content-Type", "text/plain"}}});
  EXPECT_EQ(typed->content_type, "text/plain");
  // A non-ASCII byte in a header value makes that header count as absent: no content type here,
  // and size 0 for the Content-Length below.
  const auto bad_type = probe_with("/bad-type", {.raw_headers = "Content-Type: text/\xe9\r\n"});
  ASSERT_TRUE(bad_type);
  EXPECT_EQ(bad_type->content_type, std::nullopt);
  const auto bad_length = probe_with(
      "/bad-length", {.length = Reply::Length::Close, .raw_headers = "Content-Length: 1\xe9\r\n"});
  EXPECT_EQ(bad_length->total_bytes, 0u);
}

TEST(EngineProbe, TakesTheFileNameFromContentDispositionThenTheUrl) {
  FixtureServer server;
  const auto cd = [](const char* value) {
    return dz::test::HeaderList{{"Content-Disposition", value}};
  };
  server.serve("/cd/x.bin",
               {.pattern_size = 10, .headers = cd("attachment; filename=\"a;b.txt\"")});
  server.serve("/cd/ext", {.pattern_size = 10,
                           .headers = cd("attachment; filename=\"plain.txt\"; "
                                         "filename*=UTF-8''%E2%82%AC%20rates.txt")});
  server.serve("/cd/latin",
               {.pattern_size = 10, .headers = cd("attachment; filename*=iso-8859-1''caf%E9.txt")});
  server.serve("/cd/hostile", {.pattern_size = 10, .headers = cd("attachment; filename=../../x")});
  server.serve("/cd/slash",
               {.pattern_size = 10, .headers = cd("attachment; filename*=UTF-8''%2Fetc%2Fpasswd")});
  server.serve("/cd/empty/name.iso", {.pattern_size = 10, .headers = cd("attachment; filename=")});
  server.serve("/dir/", {.pattern_size = 10});
  server.serve("/cd/upper", {.pattern_size = 10, .headers = cd("attachment; FILENAME=Report.PDF")});
  // Only the GET response names the file, and it is a 404: its name still counts.
  server.route("/cd/get-only",
               {.get = {{.status = 404, .headers = cd("attachment; filename=g.txt")}},
                .head = {{.pattern_size = 10, .accept_ranges = false}}});
  // A redirect's header never counts; only the final response's.
  server.serve(
      "/cd/hop",
      {.status = 302, .location = "/cd/final.dat", .headers = cd("attachment; filename=hop.txt")});
  server.serve("/cd/final.dat", {.pattern_size = 10});
  struct Case {
    const char* path;
    std::string name;
  };
  // A quoted value keeps its semicolon. filename* wins over filename and is percent-decoded, with
  // Latin-1 converted to UTF-8. Slashes become underscores. An empty name falls back to the last
  // URL segment. A trailing slash leaves no segment, so the default download_1.bin is used. The
  // parameter name is matched without regard to case.
  const Case cases[] = {
      {"/cd/x.bin", "a;b.txt"},
      {"/cd/ext", "\xe2\x82\xac rates.txt"},
      {"/cd/latin", "caf\xc3\xa9.txt"},
      {"/cd/hostile", ".._.._x"},
      {"/cd/slash", "_etc_passwd"},
      {"/cd/empty/name.iso", "name.iso"},
      {"/dir/", "download_1.bin"},
      {"/cd/upper", "Report.PDF"},
      {"/cd/get-only", "g.txt"},
      {"/cd/hop", "hop"},  // the name comes from the URL as given, not the redirect target
  };
  for (const Case& c : cases) {
    const auto r = EngineProbe().probe(server.url(c.path));
    ASSERT_TRUE(r) << c.path << ": " << r.error();
    EXPECT_EQ(r->filename, c.name) << c.path;
  }
}

TEST(EngineProbe, FailsOnlyWhenNeitherRequestIsAnswered) {
  FixtureServer server;
  server.route("/hang-up", {.get = {{.status = 404}}, .head = {{.close_at_once = true}}});
  server.route("/hang-up-then-ok",
               {.get = {{.pattern_size = 10}}, .head = {{.close_at_once = true}}});
  server.serve("/loop", {.status = 302, .location = "/loop"});

  // The server has no route for /missing, so neither request succeeds and the generic text is
  // returned.
  const auto missing = EngineProbe().probe(server.url("/missing"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), kNoConnection);

  // The HEAD's own failure text is kept when the GET answers without success.
  const auto hung_up = EngineProbe().probe(server.url("/hang-up"));
  ASSERT_FALSE(hung_up);
  // The probe's own client options are used to send the same HEAD directly, which yields the exact
  // transport error text the probe should pass on.
  const dz::HttpClient client(dz::probe_client_options());
  const dz::HttpResult direct =
      client.perform({.method = dz::HttpMethod::Head, .url = server.url("/hang-up")});
  EXPECT_EQ(hung_up.error(), direct.error);
  EXPECT_NE(hung_up.error(), kNoConnection);

  // A HEAD that hangs up does not fail the probe when the GET then succeeds; the size comes from
  // the GET.
  const auto recovered = EngineProbe().probe(server.url("/hang-up-then-ok"));
  ASSERT_TRUE(recovered) << recovered.error();
  EXPECT_EQ(recovered->total_bytes, 10u);

  const auto loop = EngineProbe().probe(server.url("/loop"));
  ASSERT_FALSE(loop);
  // A self-redirect fails with text that mentions the redirect, not with the generic text.
  EXPECT_NE(loop.error().find("redirect"), std::string::npos) << loop.error();

  const auto not_http = EngineProbe().probe("ftp://127.0.0.1/file");
  ASSERT_FALSE(not_http);
  // A non-HTTP scheme gets its own error instead of the generic connection text.
  EXPECT_NE(not_http.error(), kNoConnection);

  const auto malformed = EngineProbe().probe("not a url");
  ASSERT_FALSE(malformed);
  // An unparsable URL fails with the URL parser's message.
  EXPECT_EQ(malformed.error(), "Invalid URL: relative URL without a base");
}

TEST(EngineProbe, TimesOutOnAServerThatNeverAnswers) {
  FixtureServer server;
  server.serve("/slow", {.body = "x", .first_byte_delay = 30s});
  // The timeouts are shortened so that a reply delayed 30 s fails within a fraction of a second.
  dz::HttpClientOptions options = dz::probe_client_options();
  options.read_timeout = 200ms;
  options.total_timeout = 400ms;
  const auto r = EngineProbe(options).probe(server.url("/slow"));
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("timed out"), std::string::npos) << r.error();
  // Both the HEAD and the GET reached the server before the probe gave up.
  EXPECT_EQ(server.requests("/slow").size(), 2u);
}

}  // namespace
