/*
 * Checks HttpClient and HttpRequestGroup against the loopback FixtureServer and TlsListener: body
 * framing, the ranges and headers sent, redirects, error statuses, stopping through a handler or a
 * stop token, the read time-out, connection reuse across requests, clients and groups, and
 * certificate checks against the built-in roots plus roots added with trust_additional_roots. Each
 * test builds its client from test_options and reads bodies through fetch, whose handler appends
 * every block. A result is judged by completed, stopped or failed and by whether it kept a
 * response head. Request logs and connection counts come from the fixture's side.
 */
#include "engine/http_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <atomic>
#include <functional>
#include <map>
#include <thread>
#include <vector>

#include "models/embedded_file_set.h"
#include "support/fixture_server.h"
#include "support/tls_listener.h"

namespace dz::embedded {
// Declared here so that TakesEveryCertificateOfTheBuiltInRoots can read the bundle's stored text
// itself and count its certificates.
extern const EmbeddedFileSet ca_bundle;  // the built-in roots, one PEM file
}  // namespace dz::embedded

namespace {

using dz::HttpClient;
using dz::HttpClientOptions;
using dz::HttpFlow;
using dz::HttpHandler;
using dz::HttpMethod;
using dz::HttpRequest;
using dz::HttpResult;
using dz::test::FixtureServer;
using dz::test::pattern_bytes;
using dz::test::Reply;
using namespace std::chrono_literals;

// Options shared by most tests; the request log is checked against this user agent.
HttpClientOptions test_options() {
  HttpClientOptions options;
  options.user_agent = "dz-test/1.0";
  options.read_timeout = 10s;  // a fault shows as a failure, never as a hung test
  return options;
}

// Runs a GET and collects the body.
struct Fetch {
  HttpResult result;
  std::string body;
};

// A default stop token has no stop state, so without one the request ends only by completing,
// failing or a handler answering Stop.
Fetch fetch(const HttpClient& client, HttpRequest request, std::stop_token stop = {}) {
  Fetch out;
  HttpHandler handler;
  handler.on_body = [&](std::string_view block) {
    out.body.append(block);
    return HttpFlow::Continue;
  };
  out.result = client.perform(request, handler, stop);
  return out;
}

TEST(HttpClient, StreamsTheWholeBodyWhateverTheFraming) {
  FixtureServer server;
  // 3 MiB plus 17 bytes, so under each framing (Content-Length, chunked, close-delimited) the body
  // arrives in many blocks and ends off a round size.
  const std::uint64_t size = 3 * 1024 * 1024 + 17;
  server.serve("/length", {.pattern_size = size});
  server.serve("/chunked", {.pattern_size = size, .length = Reply::Length::Chunked});
  server.serve("/close", {.pattern_size = size, .length = Reply::Length::Close});
  HttpClient client(test_options());
  for (const char* path : {"/length", "/chunked", "/close"}) {
    const Fetch f = fetch(client, {.url = server.url(path)});
    ASSERT_TRUE(f.result.completed()) << path << ": " << f.result.error;
    ASSERT_TRUE(f.result.response);
    EXPECT_EQ(f.result.response->status, 200);
    // Comparing with == inside EXPECT_TRUE keeps a failure from printing both multi-megabyte
    // strings.
    EXPECT_TRUE(f.body == pattern_bytes(0, size)) << path;
  }
}

TEST(HttpClient, SendsRangesUserAgentAndNoAcceptEncoding) {
  FixtureServer server;
  server.serve("/file", {.pattern_size = 10'000});
  HttpClient client(test_options());

  // The range is given without a unit; the request log below shows that the client sends it as
  // bytes=100-199.
  const Fetch closed = fetch(client, {.url = server.url("/file"), .range = "100-199"});
  ASSERT_TRUE(closed.result.completed()) << closed.result.error;
  EXPECT_EQ(closed.result.response->status, 206);
  // Header lookup ignores case: the fixture's Content-Range is found as content-range.
  EXPECT_EQ(closed.result.response->header("content-range"), "bytes 100-199/10000");
  EXPECT_TRUE(closed.body == pattern_bytes(100, 100));

  const Fetch open = fetch(client, {.url = server.url("/file"), .range = "9000-"});
  ASSERT_TRUE(open.result.completed()) << open.result.error;
  EXPECT_TRUE(open.body == pattern_bytes(9000, 1000));

  const auto log = server.requests("/file");
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].method, "GET");
  EXPECT_EQ(log[0].range, "bytes=100-199");
  EXPECT_EQ(log[1].range, "bytes=9000-");
  EXPECT_EQ(log[0].user_agent, "dz-test/1.0");
  // No Accept-Encoding header is sent, so the server is given no invitation to compress what it
  // returns.
  EXPECT_FALSE(log[0].header("Accept-Encoding"));
}

TEST(HttpClient, HeadReturnsTheHeadWithoutABody) {
  FixtureServer server;
  server.serve("/file", {.pattern_size = 1234,
                         .headers = {{"Content-Type", "application/zip"}},
                         .raw_headers = "X-Raw: caf\xe9\r\n"});
  HttpClient client(test_options());
  bool body_seen = false;
  HttpHandler handler;
  handler.on_body = [&](std::string_view) {
    body_seen = true;
    return HttpFlow::Continue;
  };
  const HttpResult r =
      client.perform({.method = HttpMethod::Head, .url = server.url("/file")}, handler);
  ASSERT_TRUE(r.completed()) << r.error;
  // A HEAD answer delivers no body block, even though its Content-Length says 1234.
  EXPECT_FALSE(body_seen);
  EXPECT_EQ(r.response->status, 200);
  EXPECT_EQ(r.response->header("Content-Length"), "1234");
  EXPECT_EQ(r.response->header("content-type"), "application/zip");
  // A raw header byte outside ASCII comes back byte for byte.
  EXPECT_EQ(r.response->header("X-Raw"), "caf\xe9");
  EXPECT_EQ(server.requests("/file").at(0).method, "HEAD");
}

TEST(HttpClient, ReportsOnlyTheFinalResponseOfARedirectChain) {
  FixtureServer server;
  // /a redirects with a relative Location and /b with an absolute one; headers set on either hop,
  // /b's Content-Disposition among them, must not show in the final response.
  server.serve("/a", {.status = 301, .location = "/b", .headers = {{"X-Hop", "a"}}});
  server.serve("/b", {.status = 302,
                      .location = server.url("/c"),
                      .headers = {{"Content-Disposition", "attachment; filename=hop.txt"}}});
  server.serve("/c", {.body = "final", .headers = {{"X-Final", "yes"}}});
  HttpClient client(test_options());
  const Fetch f = fetch(client, {.url = server.url("/a")});
  ASSERT_TRUE(f.result.completed()) << f.result.error;
  EXPECT_EQ(f.result.response->status, 200);
  EXPECT_EQ(f.body, "final");
  EXPECT_EQ(f.result.response->header("X-Final"), "yes");
  EXPECT_FALSE(f.result.response->header("X-Hop"));
  EXPECT_FALSE(f.result.response->header("Content-Disposition"));
}

TEST(HttpClient, FailsOnRedirectLoopsAndNonHttpSchemes) {
  FixtureServer server;
  server.serve("/loop1", {.status = 302, .location = "/loop2"});
  server.serve("/loop2", {.status = 302, .location = "/loop1"});
  server.serve("/to-file", {.status = 302, .location = "file:///etc/passwd"});
  HttpClientOptions options = test_options();
  options.max_redirects = 10;
  HttpClient client(options);

  const HttpResult loop = client.perform({.url = server.url("/loop1")});
  EXPECT_TRUE(loop.failed());
  EXPECT_FALSE(loop.response);
  EXPECT_NE(loop.error.find("redirect"), std::string::npos) << loop.error;
  // The eleventh redirect is refused rather than followed, and the failed result keeps no head
  // even though every hop answered.
  EXPECT_EQ(server.requests().size(), 11u);  // the first request and ten redirects

  // A non-HTTP scheme fails whether it arrives by redirect or as the request's own URL, and it
  // leaves no response.
  for (const std::string& url :
       {server.url("/to-file"), std::string("file:///etc/passwd"),
        std::string("ftp://127.0.0.1:") + std::to_string(server.port()) + "/x"}) {
    const HttpResult r = client.perform({.url = url});
    EXPECT_TRUE(r.failed()) << url;
    EXPECT_FALSE(r.response) << url;
    EXPECT_FALSE(r.error.empty()) << url;
  }
}

TEST(HttpClient, AnswersErrorStatusesAsResponses) {
  FixtureServer server;
  server.serve("/busy", {.status = 503});
  HttpClient client(test_options());
  // An error status is an answer, not a failure: the result is completed and carries the status.
  const HttpResult busy = client.perform({.url = server.url("/busy")});
  ASSERT_TRUE(busy.completed()) << busy.error;
  EXPECT_EQ(busy.response->status, 503);
  const HttpResult missing = client.perform({.url = server.url("/nothing-here")});
  ASSERT_TRUE(missing.completed()) << missing.error;
  EXPECT_EQ(missing.response->status, 404);
}

TEST(HttpClient, HandsCurlTheUrlTrimmedAndEncoded) {
  FixtureServer server;
  server.serve("/my%20file.txt", {.body = "ok"});
  HttpClient client(test_options());
  // The surrounding spaces, tab, CR and LF are trimmed and the inner space is sent as %20, which
  // matches the path the fixture serves.
  const Fetch f = fetch(client, {.url = " \t" + server.url("/my file.txt") + "\r\n "});
  ASSERT_TRUE(f.result.completed()) << f.result.error;
  EXPECT_EQ(f.body, "ok");
  EXPECT_EQ(server.requests().at(0).target, "/my%20file.txt");

  const HttpResult bad = client.perform({.url = "not a url"});
  EXPECT_TRUE(bad.failed());
  // A string that does not parse as a URL fails with the parser's message after the "Invalid URL:
  // " prefix.
  EXPECT_EQ(bad.error, "Invalid URL: relative URL without a base");
}

TEST(HttpClient, ACallbackAnsweringStopEndsTheRequest) {
  FixtureServer server;
  server.serve("/big", {.pattern_size = 8 * 1024 * 1024});
  HttpClient client(test_options());

  HttpHandler at_head;
  int bodies = 0;
  // Stopping at the head keeps the head in the result but delivers no body block.
  at_head.on_response = [](const dz::HttpResponseHead&) { return HttpFlow::Stop; };
  at_head.on_body = [&](std::string_view) {
    ++bodies;
    return HttpFlow::Continue;
  };
  const HttpResult head_stop = client.perform({.url = server.url("/big")}, at_head);
  EXPECT_TRUE(head_stop.stopped());
  ASSERT_TRUE(head_stop.response);
  EXPECT_EQ(head_stop.response->status, 200);
  EXPECT_EQ(bodies, 0);

  HttpHandler at_body;
  std::size_t received = 0;
  at_body.on_body = [&](std::string_view block) {
    received += block.size();
    // Stops once more than 100000 bytes have arrived; the total stays under the 8 MiB served, so
    // the transfer ended early.
    return received > 100'000 ? HttpFlow::Stop : HttpFlow::Continue;
  };
  const HttpResult body_stop = client.perform({.url = server.url("/big")}, at_body);
  EXPECT_TRUE(body_stop.stopped());
  EXPECT_LT(received, 8u * 1024 * 1024);
}

TEST(HttpClient, AStopRequestEndsARequestThatWaitsOnTheNetwork) {
  FixtureServer server;
  server.serve("/stall", {.pattern_size = 100'000, .stall_after = 1000});
  server.serve("/slow", {.body = "late", .first_byte_delay = 60s});
  HttpClient client(test_options());  // read time-out 10 s: only the stop can end these early

  for (const char* path : {"/stall", "/slow"}) {
    std::stop_source source;
    // Waits until the fixture has logged the request, so the stop lands while perform waits on the
    // network rather than before it started.
    std::thread stopper([&] {
      while (server.requests(path).empty()) std::this_thread::sleep_for(1ms);
      std::this_thread::sleep_for(50ms);
      source.request_stop();
    });
    const Fetch f = fetch(client, {.url = server.url(path)}, source.get_token());
    stopper.join();
    EXPECT_TRUE(f.result.stopped()) << path << ": " << f.result.error;
  }

  std::stop_source already;
  already.request_stop();
  // With a token that was stopped before the call, perform reports stopped rather than failed.
  EXPECT_TRUE(client.perform({.url = server.url("/stall")}, {}, already.get_token()).stopped());
}

TEST(HttpClient, ReadTimeoutCountsOnlyTimeWithoutData) {
  FixtureServer server;
  server.serve("/stall", {.pattern_size = 100'000, .stall_after = 1000});
  server.serve("/slow-start", {.body = "x", .first_byte_delay = 3s});
  // 1000 bytes, a pause of 1300 ms, then the rest.
  server.serve("/pause", {.pattern_size = 5000, .stall_after = 1000, .stall_for = 1300ms});
  HttpClientOptions options = test_options();
  // A limit of 1 s, set against the fixtures' delays: 3 s before the first byte, and a 1300 ms
  // pause.
  options.read_timeout = 1s;
  HttpClient client(options);

  // A body that stops arriving: the head came, so it is a broken body.
  const Fetch stalled = fetch(client, {.url = server.url("/stall")});
  EXPECT_TRUE(stalled.result.failed());
  EXPECT_TRUE(stalled.result.response);
  EXPECT_EQ(stalled.body.size(), 1000u);
  EXPECT_NE(stalled.result.error.find("timed out"), std::string::npos) << stalled.result.error;

  // No head at all within the limit.
  const HttpResult slow = client.perform({.url = server.url("/slow-start")});
  EXPECT_TRUE(slow.failed());
  // Three seconds with no first byte exceed the 1 s limit: the result fails and has no head.
  EXPECT_FALSE(slow.response);

  // The caller sleeps 1200 ms inside the callback (as a speed limit does), longer than the
  // limit: of the server's 1300 ms pause only the 100 ms after the callback returned count as
  // idle, which leaves the scheduler 900 ms before the limit.
  HttpHandler sleepy;
  std::string body;
  sleepy.on_body = [&](std::string_view block) {
    // Only the first block sleeps, since body is empty only then.
    if (body.empty()) std::this_thread::sleep_for(1200ms);
    body.append(block);
    return HttpFlow::Continue;
  };
  const HttpResult slept = client.perform({.url = server.url("/pause")}, sleepy);
  EXPECT_TRUE(slept.completed()) << slept.error;
  EXPECT_TRUE(body == pattern_bytes(0, 5000));
}

TEST(HttpClient, ABodyThatBreaksOffFailsWithItsHead) {
  FixtureServer server;
  server.serve("/drop", {.pattern_size = 5000, .drop_after = 1000});
  server.serve("/drop-chunked",
               {.pattern_size = 5000, .length = Reply::Length::Chunked, .drop_after = 1000});
  HttpClient client(test_options());
  // Under both Content-Length and chunked framing the 1000 bytes before the drop are delivered,
  // and the result fails yet keeps its head.
  for (const char* path : {"/drop", "/drop-chunked"}) {
    const Fetch f = fetch(client, {.url = server.url(path)});
    EXPECT_TRUE(f.result.failed()) << path;
    EXPECT_TRUE(f.result.response) << path;
    EXPECT_EQ(f.body, pattern_bytes(0, 1000)) << path;
    EXPECT_FALSE(f.result.error.empty());
  }
}

TEST(HttpClient, FailsWithoutAHeadWhenNoAnswerComes) {
  FixtureServer server;
  // close_at_once makes the fixture hang up without answering: the result fails, with no head and
  // with an error message.
  server.serve("/hang-up", {.close_at_once = true});
  HttpClient client(test_options());
  const HttpResult hung_up = client.perform({.url = server.url("/hang-up")});
  EXPECT_TRUE(hung_up.failed());
  EXPECT_FALSE(hung_up.response);
  EXPECT_FALSE(hung_up.error.empty());

  // A port nobody listens on: bind one, note it, close it.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  // Binding to port 0 lets the system pick a free port; getsockname reads which one, and closing
  // the socket leaves nothing listening there.
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  ::close(fd);
  const HttpResult refused =
      client.perform({.url = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/x"});
  EXPECT_TRUE(refused.failed());
  EXPECT_FALSE(refused.response);
  // Searching for "onnect" matches the message whatever the case of its first letter.
  EXPECT_NE(refused.error.find("onnect"), std::string::npos) << refused.error;
}

TEST(HttpClient, ReusesConnectionsAndServesManyThreadsAtOnce) {
  FixtureServer server;
  const std::uint64_t size = 4 * 1024 * 1024;
  server.serve("/file", {.pattern_size = size});
  HttpClient client(test_options());

  ASSERT_TRUE(client.perform({.url = server.url("/file"), .range = "0-9"}).completed());
  ASSERT_TRUE(client.perform({.url = server.url("/file"), .range = "10-19"}).completed());
  // Two requests in a row over one connection show that the first connection was kept and reused.
  EXPECT_EQ(server.connections(), 1u);

  constexpr int kThreads = 32;
  // 4 MiB / 32 = 131072 bytes per thread; thread 5, for example, asks for 655360-786431.
  const std::uint64_t share = size / kThreads;
  std::atomic<int> exact{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      const std::uint64_t first = i * share;
      const Fetch f =
          fetch(client, {.url = server.url("/file"),
                         .range = std::to_string(first) + "-" + std::to_string(first + share - 1)});
      // A thread counts only when its own range came back as a 206 with exactly its bytes, so a
      // body crossed between threads lowers the count.
      if (f.result.completed() && f.result.response->status == 206 &&
          f.body == pattern_bytes(first, share)) {
        ++exact;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(exact.load(), kThreads);
}

TEST(HttpClient, AClientTakesUpTheConnectionAnotherLeft) {
  FixtureServer server;
  server.serve("/a", {.body = "a"});
  // Like the probe of a download and then its transfer: two clients with their own options.
  HttpClient first(test_options());
  HttpClientOptions other_options = test_options();
  other_options.user_agent = "another agent";
  HttpClient second(other_options);
  ASSERT_TRUE(first.perform({.url = server.url("/a")}).completed());
  const Fetch f = fetch(second, {.url = server.url("/a")});
  ASSERT_TRUE(f.result.completed()) << f.result.error;
  EXPECT_EQ(f.body, "a");
  // One connection for both clients: the second, with another user agent, took up the connection
  // the first one kept.
  EXPECT_EQ(server.connections(), 1u);
}

TEST(HttpClient, AKeptConnectionWithBytesNobodyAskedForIsNotReused) {
  FixtureServer server;
  server.serve("/a", {.body = "first"});
  server.serve("/b", {.body = "second"});
  HttpClient client(test_options());
  ASSERT_TRUE(fetch(client, {.url = server.url("/a")}).result.completed());

  // A complete answer after the real one, as a lying server sends it: were the connection
  // reused, it would be taken for the answer to the next request.
  const std::string stale =
      "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-5/6\r\nContent-Length: 6\r\n\r\n"
      "stale!";
  // The fixture reports writing the stale reply to one connection, the one kept after /a.
  ASSERT_EQ(server.send_unasked(stale), 1u);
  const Fetch b = fetch(client, {.url = server.url("/b")});
  ASSERT_TRUE(b.result.completed()) << b.result.error;
  EXPECT_EQ(b.result.response->status, 200);
  EXPECT_EQ(b.body, "second");
  // /b gets its real answer over a second connection, so the kept connection holding the unasked
  // bytes was not used.
  EXPECT_EQ(server.connections(), 2u);
}

TEST(HttpClient, AFreshConnectionRequestLeavesTheKeptOneAlone) {
  FixtureServer server;
  server.serve("/a", {.body = "a"});
  HttpClient client(test_options());
  ASSERT_TRUE(client.perform({.url = server.url("/a")}).completed());
  ASSERT_TRUE(client.perform({.url = server.url("/a"), .fresh_connection = true}).completed());
  // fresh_connection opens a second connection instead of using the kept one; the third request
  // reuses a kept connection and adds none.
  EXPECT_EQ(server.connections(), 2u);
  ASSERT_TRUE(client.perform({.url = server.url("/a")}).completed());
  EXPECT_EQ(server.connections(), 2u);
}

// Starts a ranged GET of `size` bytes from `first` for each key and runs the group until all ended.
std::map<std::size_t, Fetch> fetch_together(dz::HttpRequestGroup& group, const std::string& url,
                                            const std::vector<std::uint64_t>& firsts,
                                            std::uint64_t size,
                                            const std::function<void(std::size_t)>& on_block = {}) {
  std::map<std::size_t, Fetch> out;
  // One handler per key; each first calls on_block with its key, when one was given, and then
  // appends to out[key].
  std::vector<HttpHandler> handlers(firsts.size());
  for (std::size_t key = 0; key < firsts.size(); ++key) {
    handlers[key].on_body = [&out, &on_block, key](std::string_view block) {
      if (on_block) on_block(key);
      out[key].body.append(block);
      return HttpFlow::Continue;
    };
    // An inclusive range: with a start of 65536 and a size of 65536 it is 65536-131071.
    const std::string range =
        std::to_string(firsts[key]) + "-" + std::to_string(firsts[key] + size - 1);
    group.start(key, {.url = url, .range = range}, handlers[key]);
  }
  // wait returns the requests that ended; their results are filed by key until none is running.
  while (group.running() > 0) {
    for (auto& ended : group.wait({})) out[ended.key].result = std::move(ended.result);
  }
  return out;
}

TEST(HttpRequestGroup, EachRequestGetsItsOwnAnswerAndTheNextGroupTakesUpTheConnections) {
  FixtureServer server;
  constexpr std::uint64_t kShare = 64 * 1024;
  server.serve("/file", {.pattern_size = 8 * kShare});
  HttpClient client(test_options());
  const std::vector<std::uint64_t> firsts = {0,          kShare,     2 * kShare, 3 * kShare,
                                             4 * kShare, 5 * kShare, 6 * kShare, 7 * kShare};
  for (int round = 0; round < 2; ++round) {
    dz::HttpRequestGroup group(client);
    const auto fetched = fetch_together(group, server.url("/file"), firsts, kShare);
    ASSERT_EQ(fetched.size(), firsts.size());
    for (const auto& [key, f] : fetched) {
      EXPECT_TRUE(f.result.completed()) << key << ": " << f.result.error;
      EXPECT_TRUE(f.body == pattern_bytes(firsts[key], kShare)) << key;
    }
  }
  // Eight requests at once in each of two groups, yet eight connections in all: the second group
  // reused every connection the first one left.
  EXPECT_EQ(server.connections(), firsts.size());
}

TEST(HttpRequestGroup, TimeInOneRequestsHandlerIsIdleTimeForNone) {
  FixtureServer server;
  server.serve("/file", {.pattern_size = 100'000});
  // 1000 bytes, a pause of 1300 ms, then the rest.
  server.serve("/pause", {.pattern_size = 100'000, .stall_after = 1000, .stall_for = 1300ms});
  server.serve("/stall", {.pattern_size = 100'000, .stall_after = 1000});
  HttpClientOptions options = test_options();
  options.read_timeout = 1s;
  HttpClient client(options);
  dz::HttpRequestGroup group(client);

  // The first block of /file is held 1200 ms in its handler (as a speed limit does). Of the
  // 1300 ms /pause sends nothing, only about 100 ms count as idle then; /stall never sends more
  // and times out all the same.
  std::map<std::size_t, Fetch> out;
  std::vector<HttpHandler> handlers(3);
  bool slept = false;
  for (std::size_t key = 0; key < 3; ++key) {
    handlers[key].on_body = [&, key](std::string_view block) {
      // Sleeps only once, in /file's handler, and only after /pause has delivered its 1000 bytes,
      // so that the 1200 ms overlap /pause's 1300 ms of silence.
      if (key == 0 && !slept && out[1].body.size() >= 1000) {
        slept = true;
        std::this_thread::sleep_for(1200ms);
      }
      out[key].body.append(block);
      return HttpFlow::Continue;
    };
  }
  group.start(1, {.url = server.url("/pause")}, handlers[1]);
  group.start(2, {.url = server.url("/stall")}, handlers[2]);
  // /file starts once /pause has sent its first 1000 bytes and stalls.
  while (out[1].body.size() < 1000) {
    const auto soon = std::chrono::steady_clock::now() + 5ms;
    for (auto& ended : group.wait({}, soon)) out[ended.key].result = std::move(ended.result);
  }
  // Asks for the whole 100000-byte file as one range.
  group.start(0, {.url = server.url("/file"), .range = "0-99999"}, handlers[0]);
  while (group.running() > 0) {
    for (auto& ended : group.wait({})) out[ended.key].result = std::move(ended.result);
  }
  EXPECT_TRUE(slept);
  EXPECT_TRUE(out[0].result.completed()) << out[0].result.error;
  EXPECT_TRUE(out[1].result.completed()) << out[1].result.error;
  EXPECT_TRUE(out[1].body == pattern_bytes(0, 100'000));
  // The sleep does not spare /stall: with nothing after its 1000 bytes, it still fails as timed
  // out.
  EXPECT_TRUE(out[2].result.failed());
  EXPECT_NE(out[2].result.error.find("timed out"), std::string::npos) << out[2].result.error;
}

TEST(HttpClient, RefusesAServerCertificateNoBuiltInRootVouchesFor) {
  dz::test::TlsListener listener;
  HttpClient client(test_options());
  const HttpResult r = client.perform({.url = listener.url("/file")});
  EXPECT_TRUE(r.failed());
  EXPECT_FALSE(r.response);
  // A verdict on the certificate: the built-in roots were read (a roots file curl cannot read
  // fails every HTTPS request with "error setting certificate file" instead).
  EXPECT_NE(r.error.find("certificate problem"), std::string::npos) << r.error;
}

TEST(HttpClient, ChecksCertificatesAgainstTheSharedRootsAndResumesSessions) {
  using Kind = dz::test::TlsListener::Kind;
  dz::test::TlsListener trusted(Kind::Trusted);
  dz::test::TlsListener other_name(Kind::OtherName);
  // trust_additional_roots accepts PEM text holding a certificate and returns false for text with
  // none.
  ASSERT_TRUE(dz::trust_additional_roots(trusted.root_pem()));
  ASSERT_TRUE(dz::trust_additional_roots(other_name.root_pem()));
  EXPECT_FALSE(dz::trust_additional_roots("no certificate here"));
  HttpClient client(test_options());

  const Fetch first = fetch(client, {.url = trusted.url("/file")});
  ASSERT_TRUE(first.result.completed()) << first.result.error;
  EXPECT_EQ(first.body, "ok");
  // Every answer closes its connection, so each request makes a new one; from another client
  // too, the session of the first is taken up again.
  HttpClient another(test_options());
  const Fetch second = fetch(another, {.url = trusted.url("/file")});
  ASSERT_TRUE(second.result.completed()) << second.result.error;
  // Two handshakes, one of them resumed: the second client took up the session from the first
  // client's connection.
  EXPECT_EQ(trusted.handshakes(), 2);
  EXPECT_EQ(trusted.resumed(), 1);

  // A trusted root does not make a certificate for another name acceptable.
  const HttpResult wrong_name = client.perform({.url = other_name.url("/file")});
  EXPECT_TRUE(wrong_name.failed());
  EXPECT_FALSE(wrong_name.response);
  // The error names the host that the certificate was checked against.
  EXPECT_NE(wrong_name.error.find("127.0.0.1"), std::string::npos) << wrong_name.error;
}

// Connections set up at once from many threads, against the one shared store, each get their
// own verdict: a certificate for another name fails only its own connection.
TEST(HttpClient, TlsConnectionsStartingTogetherAllGetTheirVerdict) {
  using Kind = dz::test::TlsListener::Kind;
  dz::test::TlsListener trusted(Kind::Trusted);
  dz::test::TlsListener other_name(Kind::OtherName);
  ASSERT_TRUE(dz::trust_additional_roots(trusted.root_pem()));
  ASSERT_TRUE(dz::trust_additional_roots(other_name.root_pem()));
  HttpClient client(test_options());

  constexpr int kThreads = 8;
  std::atomic<int> completed{0}, refused{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      // Every other connection goes to the server whose certificate names another host.
      const bool wrong = i % 2 == 1;
      const Fetch f = fetch(client, {.url = (wrong ? other_name : trusted).url("/file")});
      // A refusal counts only if the request failed with no head, and a success only with the
      // expected body.
      if (wrong && f.result.failed() && !f.result.response) ++refused;
      if (!wrong && f.result.completed() && f.body == "ok") ++completed;
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(completed.load(), kThreads / 2);
  EXPECT_EQ(refused.load(), kThreads / 2);
}

TEST(HttpClient, TakesEveryCertificateOfTheBuiltInRoots) {
  // What OpenSSL's own PEM reader finds in the same text.
  const std::string_view pem = dz::embedded::ca_bundle.files.front().stored;
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  ASSERT_TRUE(bio);
  STACK_OF(X509_INFO)* infos = PEM_X509_INFO_read_bio(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  ASSERT_TRUE(infos);
  std::size_t certificates = 0;
  // PEM_X509_INFO_read_bio gives an entry for each PEM item, and only the entries that hold a
  // certificate are counted.
  for (int i = 0; i < sk_X509_INFO_num(infos); ++i) {
    if (sk_X509_INFO_value(infos, i)->x509) ++certificates;
  }
  sk_X509_INFO_pop_free(infos, X509_INFO_free);
  // built_in_root_count must equal the count OpenSSL's reader finds, so no certificate in the
  // bundle was skipped.
  EXPECT_GT(certificates, 100u);
  EXPECT_EQ(dz::built_in_root_count(), certificates);
}

TEST(HttpStatusText, UsesTheStandardReasonPhrase) {
  // The text is the code, a space and the reason phrase; an unknown code gets a fixed placeholder
  // phrase.
  EXPECT_EQ(dz::http_status_text(200), "200 OK");
  EXPECT_EQ(dz::http_status_text(404), "404 Not Found");
  EXPECT_EQ(dz::http_status_text(416), "416 Range Not Satisfiable");
  EXPECT_EQ(dz::http_status_text(503), "503 Service Unavailable");
  EXPECT_EQ(dz::http_status_text(599), "599 <unknown status code>");
}

}  // namespace
