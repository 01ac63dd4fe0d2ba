// The loopback fixture's scripted behaviours that the transfer tests lean on.
#include "support/fixture_server.h"

#include <gtest/gtest.h>

#include "engine/http_client.h"

namespace {

using dz::HttpClient;
using dz::HttpFlow;
using dz::HttpHandler;
using dz::HttpMethod;
using dz::test::FixtureServer;
using dz::test::pattern_bytes;
using dz::test::Reply;

// status stays 0 and content_range stays empty when perform returned no response head.
struct Got {
  long status = 0;
  std::string body;
  std::string content_range;
};

// Issues one GET through perform and appends every body block; range is handed over as written,
// without the "bytes=" prefix.
Got get(const HttpClient& client, const std::string& url, const std::string& range = "") {
  Got got;
  HttpHandler handler;
  handler.on_body = [&](std::string_view block) {
    got.body.append(block);
    return HttpFlow::Continue;
  };
  const auto r = client.perform({.url = url, .range = range}, handler);
  if (r.response) {
    got.status = r.response->status;
    // A missing Content-Range header reads as an empty string, which the next test's table expects
    // for NoContentRange.
    got.content_range = std::string(r.response->header("Content-Range").value_or(""));
  }
  return got;
}

// pattern_bytes(offset, length) is a slice of one fixed stream: a slice from 5 equals the tail of
// a slice from 0, and shifted or zero-filled bytes cannot pass for the right ones.
TEST(FixtureServer, PatternBytesDependOnTheirPosition) {
  EXPECT_EQ(pattern_bytes(5, 10), pattern_bytes(0, 15).substr(5));
  EXPECT_NE(pattern_bytes(0, 4096), pattern_bytes(1, 4096));
  EXPECT_NE(pattern_bytes(0, 4096), pattern_bytes(89, 4096));
  EXPECT_NE(pattern_bytes(0, 4096), std::string(4096, '\0'));
}

TEST(FixtureServer, AnswersRangesAsScripted) {
  FixtureServer server;
  server.serve("/honour", {.pattern_size = 1000});
  server.serve("/ignore", {.pattern_size = 1000, .ranges = Reply::Ranges::Ignore});
  server.serve("/refuse", {.pattern_size = 1000, .ranges = Reply::Ranges::Unsatisfiable});
  server.serve("/overlong", {.pattern_size = 1000, .ranges = Reply::Ranges::Overlong});
  HttpClient client({});

  const Got honoured = get(client, server.url("/honour"), "500-999");
  EXPECT_EQ(honoured.status, 206);
  EXPECT_EQ(honoured.content_range, "bytes 500-999/1000");
  EXPECT_EQ(honoured.body, pattern_bytes(500, 500));
  // An open range from 990 yields the last 10 bytes; a start equal to the size, 1000, lies past
  // the end and gets 416.
  EXPECT_EQ(get(client, server.url("/honour"), "990-").body, pattern_bytes(990, 10));
  EXPECT_EQ(get(client, server.url("/honour"), "1000-").status, 416);

  const Got ignored = get(client, server.url("/ignore"), "500-999");
  EXPECT_EQ(ignored.status, 200);
  EXPECT_EQ(ignored.body, pattern_bytes(0, 1000));

  const Got refused = get(client, server.url("/refuse"), "0-9");
  EXPECT_EQ(refused.status, 416);
  // The refusal's Content-Range gives only the total, after an asterisk.
  EXPECT_EQ(refused.content_range, "bytes */1000");

  const Got overlong = get(client, server.url("/overlong"), "0-9");
  EXPECT_EQ(overlong.status, 206);
  EXPECT_EQ(overlong.content_range, "bytes 0-9/1000");
  // Overlong labels its reply as the 10 bytes asked for but sends more, and the first 10 are still
  // the right ones.
  EXPECT_GT(overlong.body.size(), 10u);
  EXPECT_EQ(overlong.body.substr(0, 10), pattern_bytes(0, 10));
}

TEST(FixtureServer, ServesAnotherRangeThanAskedAndSaysSo) {
  struct Case {
    Reply::Ranges ranges;
    std::string content_range;
    std::string body;
  };
  const Case cases[] = {
      {Reply::Ranges::FromZero, "bytes 0-9/1000", pattern_bytes(0, 10)},
      {Reply::Ranges::OneByteLate, "bytes 501-510/1000", pattern_bytes(501, 10)},
      {Reply::Ranges::WrongTotal, "bytes 500-509/1001", pattern_bytes(500, 10)},
      {Reply::Ranges::NoContentRange, "", pattern_bytes(500, 10)},
  };
  FixtureServer server;
  HttpClient client({});
  for (const auto& c : cases) {
    // Serving "/f" again replaces the previous reply, which each pass of the loop relies on.
    server.serve("/f", {.pattern_size = 1000, .ranges = c.ranges});
    const Got got = get(client, server.url("/f"), "500-509");
    EXPECT_EQ(got.status, 206) << c.content_range;
    EXPECT_EQ(got.content_range, c.content_range);
    EXPECT_EQ(got.body, c.body) << c.content_range;
  }

  // A server that caps its answers serves the asked start and says where it stopped.
  server.serve("/f", {.pattern_size = 1000, .range_cap = 4});
  const Got capped = get(client, server.url("/f"), "500-509");
  EXPECT_EQ(capped.status, 206);
  // A cap of 4 turns the asked 500-509 into 500-503.
  EXPECT_EQ(capped.content_range, "bytes 500-503/1000");
  EXPECT_EQ(capped.body, pattern_bytes(500, 4));
}

// route scripts a sequence of replies per method; each GET takes the next one, and the last one
// repeats once it is reached.
TEST(FixtureServer, PlaysRepliesInOrderAndCountsHeadApart) {
  FixtureServer server;
  server.route("/busy", {.get = {{.status = 503}, {.status = 429}, {.body = "done"}}});
  server.route("/head", {.get = {{.body = "get"}}, .head = {{.status = 405}}});
  HttpClient client({});

  // A HEAD without its own replies previews the next GET reply without using it up.
  EXPECT_EQ(
      client.perform({.method = HttpMethod::Head, .url = server.url("/busy")}).response->status,
      503);
  EXPECT_EQ(get(client, server.url("/busy")).status, 503);
  EXPECT_EQ(get(client, server.url("/busy")).status, 429);
  EXPECT_EQ(get(client, server.url("/busy")).body, "done");
  EXPECT_EQ(get(client, server.url("/busy")).body, "done");  // the last one repeats

  EXPECT_EQ(
      client.perform({.method = HttpMethod::Head, .url = server.url("/head")}).response->status,
      405);
  EXPECT_EQ(get(client, server.url("/head")).body, "get");

  // The log holds the HEAD and all four GETs, five in all, in the order they were sent.
  const auto log = server.requests("/busy");
  ASSERT_EQ(log.size(), 5u);
  EXPECT_EQ(log[0].method, "HEAD");
  EXPECT_EQ(log[1].method, "GET");
}

}  // namespace
