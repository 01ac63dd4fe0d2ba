// An HTTP/1.1 server inside the test process, on 127.0.0.1 with an ephemeral port, scripted per
// path. Each connection gets its own thread (keep-alive honoured), so many parallel ranged GETs
// work; bodies are written in 64 KiB blocks.
//
//   dz::test::FixtureServer server;
//   server.serve("/file", {.pattern_size = 1 << 20});               // 1 MiB, ranges honoured
//   server.route("/busy", {.get = {{.status = 503}, {.status = 503}, {.pattern_size = 10}}});
//   ... fetch server.url("/file") ...
//   EXPECT_EQ(server.requests("/file")[0].range, "bytes=0-0");
//
// A patterned body's byte i is pattern_byte(i): it depends on its position, so a shifted range or
// a zero-filled hole shows in a byte compare with pattern_bytes(0, size).
//
// Thread-safety: every method may be called from any thread while the server runs. The
// destructor wakes stalled and delayed replies, closes every connection and joins all threads.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace dz::test {

std::uint8_t pattern_byte(std::uint64_t offset);
std::string pattern_bytes(std::uint64_t offset, std::uint64_t count);
// The patterned content of another version of the file (Reply::version): every byte differs from
// the pattern's. Version 0 is the pattern.
std::string version_bytes(std::uint64_t offset, std::uint64_t count, std::uint8_t version);

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// How one request is answered. A 200 reply to a request with "Range: bytes=a-b" (or "a-", or
// "-n") becomes a 206 with Content-Range, or a 416 when the range starts past the end, unless
// `ranges` says otherwise, or the request's If-Range names another version than the reply's ETag
// (a strong one) or Last-Modified header: then the whole file comes. HEAD gets the same head
// without a body.
struct Reply {
  enum class Length {
    Content,  // Content-Length
    Chunked,  // Transfer-Encoding: chunked
    Close,    // no length; the body ends when the server closes the connection
  };
  enum class Ranges {
    Honour,
    Ignore,         // answer 200 with the whole body
    Unsatisfiable,  // answer every ranged request with 416
    Overlong,       // 206 whose body runs 4096 pattern bytes past the asked range
    // 206 answers that serve another range than the one asked, with a Content-Range that says so:
    FromZero,        // the asked number of bytes, from byte 0
    OneByteLate,     // the asked number of bytes, from one byte after the asked start
    WrongTotal,      // the asked bytes, but a complete length one above the content's size
    NoContentRange,  // the asked bytes, without a Content-Range
  };

  int status = 200;
  std::string body{};                           // the content, unless pattern_size is set
  std::optional<std::uint64_t> pattern_size{};  // patterned content of this many bytes
  std::uint8_t version = 0;                     // of this version (version_bytes)
  bool ignore_if_range = false;                 // ranges served whatever If-Range names
  // Every answer names its own strong ETag, as several machines behind one address that each tag
  // the same unchanged file their own way.
  bool etag_per_answer = false;
  Length length = Length::Content;
  bool accept_ranges = true;  // "Accept-Ranges: bytes"
  Ranges ranges = Ranges::Honour;
  // A server that caps its answers: a 206 serves at most this many bytes from the asked start,
  // with a Content-Range that says so.
  std::optional<std::uint64_t> range_cap{};
  std::string location{};     // "Location", for redirects
  HeaderList headers{};       // added; replaces an automatic header of that name
  std::string raw_headers{};  // header bytes sent as they stand ("X: \xff\r\n")
  std::chrono::milliseconds first_byte_delay{0};  // wait before the status line
  bool head_until_released = false;               // wait for release_stall() before it
  std::optional<std::uint64_t> drop_after{};      // close the connection after this many body bytes
  std::optional<std::uint64_t> stall_after{};     // after this many body bytes send nothing
  std::chrono::milliseconds stall_for{0};         // for this long, or for ever (0), then go on
  bool stall_until_released = false;  // instead: until release_stall() or release() lets it go on
  bool close_at_once = false;         // close the connection without any answer
  std::string sent_before{};          // bytes sent as they stand before the head: a stale answer
};

// Replies for one path, in order: the k-th GET gets get[k], the last one repeating. HEAD requests
// count separately through `head`; when `head` is empty they get the reply the next GET would
// get (without using it up).
struct Route {
  std::vector<Reply> get{};
  std::vector<Reply> head{};
  // A GET whose Range header reads exactly so ("bytes=0-999") gets this reply every time,
  // without using up `get`: one range of a file that always fails, say.
  std::map<std::string, Reply, std::less<>> by_range{};
};

struct LoggedRequest {
  std::string method{};
  std::string target{};  // as sent: path and query
  std::optional<std::string> range;
  std::optional<std::string> user_agent;
  HeaderList headers{};

  std::optional<std::string> header(std::string_view name) const;  // case-insensitive, first
};

class FixtureServer {
 public:
  FixtureServer();
  ~FixtureServer();
  FixtureServer(const FixtureServer&) = delete;
  FixtureServer& operator=(const FixtureServer&) = delete;

  std::uint16_t port() const { return port_; }
  std::string url(std::string_view path) const;  // "http://127.0.0.1:<port>" + path

  void serve(const std::string& path, Reply reply);  // every GET and HEAD gets this reply
  void route(const std::string& path, Route route);  // unknown paths get 404

  std::vector<LoggedRequest> requests() const;  // every request, in arrival order
  std::vector<LoggedRequest> requests(std::string_view path) const;
  std::size_t connections() const;  // connections accepted so far
  // Lets one reply held until released go on: one waiting now, or else the next to wait.
  void release_stall();

  // Sends `bytes` as they stand on every open connection, as a server that appends an answer
  // nobody asked for after a real one (meant for connections between requests), and returns once
  // the client's side has acknowledged them. Returns the number of connections written to.
  std::size_t send_unasked(std::string_view bytes);

  // Lets every reply that stalls until released go on, now and from now on.
  void release();

 private:
  struct PathState {
    Route route;
    std::size_t gets = 0;
    std::size_t heads = 0;
  };

  void accept_loop();
  void serve_connection(int fd);
  std::optional<LoggedRequest> read_request(int fd, std::string& pending);
  bool answer(int fd, const LoggedRequest& request);  // false: close the connection
  std::optional<Reply> pick_reply(const LoggedRequest& request, const std::string& path);
  bool wait_or_stop(std::chrono::milliseconds delay);  // false when the server stops
  bool wait_for_release();                             // false when the server stops

  int listen_fd_ = -1;
  int stop_fd_ = -1;     // eventfd, readable once the server stops
  int release_fd_ = -1;  // eventfd semaphore: one count per release_stall() not yet taken
  std::uint16_t port_ = 0;

  mutable std::mutex mutex_;
  std::map<std::string, PathState, std::less<>> paths_;
  std::vector<LoggedRequest> log_;
  std::vector<int> open_fds_;
  std::vector<std::thread> threads_;
  std::size_t accepted_ = 0;
  std::size_t tagged_ = 0;  // answers that named their own ETag (Reply::etag_per_answer)
  bool stopping_ = false;

  std::thread acceptor_;
};

}  // namespace dz::test
