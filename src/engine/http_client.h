// The download core's one HTTP client: HEAD and GET over HTTP/1.1, http and https only (also
// across redirects), server certificates checked against the public roots built into the
// program, proxies taken from the usual environment variables. No Accept-Encoding is sent, so a
// byte range always addresses the raw body.
//
// A request runs synchronously on the calling thread and streams: the final response's head
// (never a redirect's) goes to `on_response`, then each block of its body to `on_body` (what one
// network read brought, up to 128 KiB), as it arrives. Either callback may answer Stop, which ends
// the request at once; so does a stop request on the given std::stop_token, from any thread, also
// while the request waits on the network. The result tells whether the request completed, was
// stopped, or failed, and carries the head when it arrived (a failure with a head is a body that
// broke off).
//
// The read time-out is an idle time-out: it fires when no byte has arrived for that long while
// the client waits on the network. Time spent inside the callbacks (a speed-limit sleep, a disk
// write) never counts as idle.
//
// Thread-safety: one HttpClient may be shared (e.g. through shared_ptr) by many threads that call
// perform() at once. Requests run on curl handles taken from a pool that keeps idle connections
// for reuse. The pool serves every client of the process (the options are set per request), so a
// download's first request takes up the connection its probe left, and a run's chunks take up the
// connections of the run before. A kept connection on which bytes arrived that no request asked
// for is closed, never reused: the next request would take them for its answer. Callbacks run on
// the thread that called perform() (or HttpRequestGroup::wait()).
//
// TLS: the trusted roots are parsed once per process into one certificate store that every TLS
// connection of every client shares, and the TLS sessions of a host are shared between
// connections, so a new connection costs neither a parse of the roots nor, mostly, a full
// handshake.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dz {

// The user agent of every request the download core sends (probes and transfers).
inline constexpr std::string_view kDownloadUserAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/128.0.0.0 Safari/537.36 DiroZadorira/1.0";

struct HttpClientOptions {
  std::string user_agent{};
  long max_redirects = 10;                            // per request
  std::chrono::milliseconds connect_timeout{15'000};  // DNS, TCP and TLS set-up
  std::chrono::milliseconds read_timeout{0};          // idle limit; 0: none
  std::chrono::milliseconds total_timeout{0};         // whole request; 0: none
  std::chrono::seconds tcp_keepalive{0};              // keep-alive probe interval; 0: off
  std::size_t max_idle_connections = 32;              // idle connections the pool may hold
};

enum class HttpMethod { Get, Head };

struct HttpRequest {
  HttpMethod method = HttpMethod::Get;
  std::string url{};    // as the user gave it; parsed and normalised before it is sent
  std::string range{};  // "first-last" or "first-", sent as "Range: bytes=..."; empty: none
  bool fresh_connection = false;  // true: never on a kept connection
  // Sent as "If-Range: ..." with a range: the validator (an ETag or a date) of the version the
  // range is to come from; the server answers the whole file (200) when its file is another one.
  // Empty, or holding a control character: not sent.
  std::string if_range{};
};

// Status and headers of the final response. Header names keep their case; values are the raw
// bytes with surrounding blanks removed.
struct HttpResponseHead {
  long status = 0;
  std::vector<std::pair<std::string, std::string>> headers{};

  // The first header of that name (ASCII case-insensitive), if any.
  std::optional<std::string_view> header(std::string_view name) const;
};

enum class HttpFlow { Continue, Stop };

struct HttpHandler {
  std::function<HttpFlow(const HttpResponseHead&)> on_response{};  // once, before the body
  std::function<HttpFlow(std::string_view block)> on_body{};       // each body block, in order
};

struct HttpResult {
  enum class Outcome { Completed, Stopped, Failed };
  Outcome outcome = Outcome::Failed;
  std::optional<HttpResponseHead> response{};  // present once the final head has arrived
  std::string error{};                         // Failed: the client's description

  bool completed() const { return outcome == Outcome::Completed; }
  bool stopped() const { return outcome == Outcome::Stopped; }
  bool failed() const { return outcome == Outcome::Failed; }
};

class HttpClient {
 public:
  explicit HttpClient(HttpClientOptions options);
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  const HttpClientOptions& options() const { return options_; }

  HttpResult perform(const HttpRequest& request, const HttpHandler& handler = {},
                     std::stop_token stop = {}) const;

 private:
  struct Slot;
  struct SlotDeleter {
    void operator()(Slot* slot) const;
  };
  using SlotPtr = std::unique_ptr<Slot, SlotDeleter>;

  struct IdleSlots;
  static IdleSlots& idle_slots();
  SlotPtr take_slot() const;
  void give_back(SlotPtr slot) const;

  friend class HttpRequestGroup;
  HttpClientOptions options_;
};

// Several requests of one client driven together by one thread through one curl multi handle, as
// the chunks of a run are: their connection set-ups (TLS above all) and reads then cost what they
// cost on one thread, instead of contending across a thread per request. Requests may start at
// any time; wait() runs all of them and calls their handlers. Time one request's handler spends
// (a speed-limit sleep, a disk write) counts as idle for none of them. Use from one thread at a
// time; the connections go back to the client's pool when the group ends.
class HttpRequestGroup {
 public:
  using Clock = std::chrono::steady_clock;
  struct Ended {
    std::size_t key;
    HttpResult result;
  };

  explicit HttpRequestGroup(const HttpClient& client);
  ~HttpRequestGroup();
  HttpRequestGroup(const HttpRequestGroup&) = delete;
  HttpRequestGroup& operator=(const HttpRequestGroup&) = delete;

  // Starts `request` under `key` (not one of a running request); `handler` must outlive it. A
  // request that cannot start ends at once, with the next wait().
  void start(std::size_t key, const HttpRequest& request, const HttpHandler& handler);
  std::size_t running() const { return running_.size(); }

  // Runs the started requests until at least one of them ended, `until` passed or `stop` was
  // requested, and returns the ended ones (none when `until` passed first). Once the stop is
  // requested, every running request ends Stopped.
  std::vector<Ended> wait(std::stop_token stop, Clock::time_point until = Clock::time_point::max());

 private:
  struct Request;
  void finish(std::size_t index, int code, std::vector<Ended>& ended);
  void end_all(int code, std::vector<Ended>& ended);

  const HttpClient& client_;
  HttpClient::SlotPtr slot_;
  std::vector<std::unique_ptr<Request>> running_;
  std::vector<Ended> ended_early_;  // requests that could not start
  std::stop_token stop_;            // of the wait() in progress, for the callbacks
  Clock::duration in_handlers_{};   // time spent in the handlers so far, never counted as idle
};

// Adds the certificates of a PEM text to the trusted roots of every client in this process, for
// benchmarks and tests that serve HTTPS on loopback under a root of their own; the program never
// calls it. False when the text holds no certificate. Any thread, at any time.
bool trust_additional_roots(std::string_view pem);

// How many root certificates the built-in set holds, for tests.
std::size_t built_in_root_count();

// "404 Not Found": the code and its standard reason phrase, or "599 <unknown status code>".
std::string http_status_text(long status);

}  // namespace dz
