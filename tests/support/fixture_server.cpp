/*
 * An HTTP/1.1 test server on a loopback port: one acceptor thread polls the listening socket and a
 * stop eventfd and starts a thread per connection, which reads request heads, logs them, picks a
 * scripted Reply for the path and writes it with the ranges, framing, delays, stalls and drops
 * that Reply asks for. Routes, the request log, open descriptors and counters share one mutex.
 * Held replies wait on a semaphore eventfd fed by release() and release_stall(); the destructor
 * signals the stop eventfd and shuts the sockets so every thread returns, then joins them.
 */
#include "support/fixture_server.h"

#include <arpa/inet.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "base/ascii.h"

namespace dz::test {

namespace {

// Body bytes are produced and sent in blocks of at most this size, so large pattern bodies are
// never built whole.
constexpr std::size_t kBlock = 64 * 1024;
// Once more than this is buffered without the blank line that ends a head, the connection is
// dropped.
constexpr std::size_t kMaxHead = 64 * 1024;
// Bytes an Overlong range reply sends past the end its Content-Range states; Content-Length counts
// them too.
constexpr std::uint64_t kOverlongExtra = 4096;

// Scrambles a 64-bit word index into eight pattern bytes; the same index always yields the same
// word, so any slice of the pattern can be rebuilt from its offset alone.
std::uint64_t mix(std::uint64_t z) {
  z += 0x9E3779B97F4A7C15ULL;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

const char* reason_phrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 204:
      return "No Content";
    case 206:
      return "Partial Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 416:
      return "Range Not Satisfiable";
    case 429:
      return "Too Many Requests";
    case 500:
      return "Internal Server Error";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    default:
      return "Status";
  }
}

// Parses "bytes=a-b", "bytes=a-" or "bytes=-n" against a content of `size` bytes into an
// inclusive first and last byte. Returns nothing for a range that starts past the end.
std::optional<std::pair<std::uint64_t, std::uint64_t>> parse_range(std::string_view value,
                                                                   std::uint64_t size) {
  if (value.substr(0, 6) != "bytes=") return std::nullopt;
  value.remove_prefix(6);
  const std::size_t dash = value.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const auto number = [](std::string_view digits) -> std::optional<std::uint64_t> {
    if (digits.empty()) return std::nullopt;
    std::uint64_t n = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return std::nullopt;
      n = n * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return n;
  };
  const auto first = number(ascii::trim_blanks(value.substr(0, dash)));
  const auto last = number(ascii::trim_blanks(value.substr(dash + 1)));
  if (!first) {  // suffix range
    // With no numbers at all, a zero suffix, or empty content there is no range.
    if (!last || *last == 0 || size == 0) return std::nullopt;
    // A suffix longer than the content covers all of it: for size 10, "bytes=-4" gives 6-9 and
    // "bytes=-40" gives 0-9.
    const std::uint64_t n = std::min(*last, size);
    return std::make_pair(size - n, size - 1);
  }
  if (*first >= size || (last && *last < *first)) return std::nullopt;
  // An open or too-large end is clipped to the last byte: for size 10, "bytes=3-" and "bytes=3-99"
  // both give 3-9.
  return std::make_pair(*first, std::min(last.value_or(size - 1), size - 1));
}

// Content bytes [at, at + n): the explicit body, continued by pattern bytes past its end (only an
// overlong reply reads past it).
std::string content(const Reply& reply, std::uint64_t at, std::uint64_t n) {
  // A sized pattern reply has no explicit body; every byte comes from the pattern XORed with its
  // version.
  if (reply.pattern_size) return version_bytes(at, n, reply.version);
  std::string block = pattern_bytes(at, n);
  if (at < reply.body.size()) {
    const std::size_t from_body = std::min<std::uint64_t>(n, reply.body.size() - at);
    // Body bytes overwrite the head of the pattern: with a 5-byte body, content(reply, 3, 4) takes
    // body bytes 3-4 and then pattern bytes 5-6.
    block.replace(0, from_body, reply.body, at, from_body);
  }
  return block;
}

std::optional<std::string> reply_header(const Reply& reply, std::string_view name) {
  for (const auto& [key, value] : reply.headers) {
    if (ascii::iequals(key, name)) return value;
  }
  return std::nullopt;
}

// Whether a request's If-Range (if any) names the reply's version: a strong ETag compared
// strongly, or the exact Last-Modified text.
bool if_range_holds(const LoggedRequest& request, const Reply& reply) {
  const auto if_range = request.header("If-Range");
  if (!if_range) return true;
  // A quoted If-Range is an entity tag, matched exactly against the ETag; a weak W/ tag never
  // holds; anything else must equal Last-Modified byte for byte.
  if (if_range->starts_with('"')) return reply_header(reply, "ETag") == *if_range;
  return !if_range->starts_with("W/") && reply_header(reply, "Last-Modified") == *if_range;
}

bool send_all(int fd, std::string_view data) {
  while (!data.empty()) {
    // MSG_NOSIGNAL makes a write to a closed peer fail with an error instead of raising SIGPIPE.
    const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

std::string version_bytes(std::uint64_t offset, std::uint64_t count, std::uint8_t version) {
  std::string bytes = pattern_bytes(offset, count);
  // XOR with the version byte gives each version its own content at the same offsets; version 0
  // leaves the plain pattern.
  for (char& c : bytes) c = static_cast<char>(static_cast<std::uint8_t>(c) ^ version);
  return bytes;
}

std::uint8_t pattern_byte(std::uint64_t offset) {
  // Byte k of a word is its k-th least significant byte: offset 13 is byte 5 of word 1.
  return static_cast<std::uint8_t>(mix(offset / 8) >> (8 * (offset % 8)));
}

std::string pattern_bytes(std::uint64_t offset, std::uint64_t count) {
  std::string out(count, '\0');
  std::uint64_t word = mix(offset / 8);  // one mix per 8 bytes
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint64_t at = offset + i;
    // The word is recomputed only at each 8-byte boundary; the word mixed before the loop covers
    // an unaligned start.
    if (at % 8 == 0) word = mix(at / 8);
    out[i] = static_cast<char>(word >> (8 * (at % 8)));
  }
  return out;
}

std::optional<std::string> LoggedRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (ascii::iequals(key, name)) return value;
  }
  return std::nullopt;
}

FixtureServer::FixtureServer() {
  stop_fd_ = ::eventfd(0, EFD_CLOEXEC);
  // Semaphore mode makes each successful read take one count, so one release_stall() frees exactly
  // one waiter; non-blocking so a waiter that loses the race gets an error instead of blocking.
  release_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK | EFD_SEMAPHORE);
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (stop_fd_ < 0 || release_fd_ < 0 || listen_fd_ < 0) {
    throw std::runtime_error("fixture server: socket failed");
  }
  const int one = 1;
  ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose a free port; getsockname then reads it back into port_.
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listen_fd_, 128) != 0 ||
      ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    throw std::runtime_error("fixture server: bind/listen failed");
  }
  port_ = ntohs(addr.sin_port);
  acceptor_ = std::thread([this] { accept_loop(); });
}

FixtureServer::~FixtureServer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    // Shutting the connection sockets wakes threads blocked in poll or recv on them; stopping_
    // keeps the acceptor from registering any more.
    for (int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
  }
  const std::uint64_t one = 1;
  // The stop eventfd is never read, so it stays readable and every later poll that includes it
  // returns at once.
  [[maybe_unused]] ssize_t ignored = ::write(stop_fd_, &one, sizeof one);
  acceptor_.join();
  // No new connection threads start once the acceptor has ended.
  for (std::thread& t : threads_) t.join();
  ::close(listen_fd_);
  ::close(stop_fd_);
  ::close(release_fd_);
}

void FixtureServer::release() {
  // As many counts as no test will ever take: every held reply, now and later, goes on.
  const std::uint64_t plenty = std::uint64_t{1} << 62;
  [[maybe_unused]] ssize_t ignored = ::write(release_fd_, &plenty, sizeof plenty);
}

std::string FixtureServer::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

void FixtureServer::serve(const std::string& path, Reply reply) {
  // A single GET reply, used for every GET and, since there is no head list, for every HEAD too.
  route(path, Route{.get = {std::move(reply)}, .head = {}});
}

void FixtureServer::route(const std::string& path, Route route) {
  std::lock_guard lock(mutex_);
  paths_[path] = PathState{std::move(route)};
}

std::vector<LoggedRequest> FixtureServer::requests() const {
  std::lock_guard lock(mutex_);
  return log_;
}

std::vector<LoggedRequest> FixtureServer::requests(std::string_view path) const {
  std::lock_guard lock(mutex_);
  std::vector<LoggedRequest> out;
  for (const LoggedRequest& r : log_) {
    // Matches the target's path only, so "/f?x=1" is listed under "/f".
    if (std::string_view(r.target).substr(0, r.target.find('?')) == path) out.push_back(r);
  }
  return out;
}

std::size_t FixtureServer::connections() const {
  std::lock_guard lock(mutex_);
  return accepted_;
}

std::size_t FixtureServer::send_unasked(std::string_view bytes) {
  // Held throughout, so no connection closes (and no descriptor is reused) meanwhile.
  std::lock_guard lock(mutex_);
  std::size_t written = 0;
  for (int fd : open_fds_) {
    // A descriptor that cannot take the bytes is skipped and not counted.
    if (!send_all(fd, bytes)) continue;
    ++written;
    // Acknowledged means queued on the client's socket, where its next look finds them.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int unacked = 0;
    // SIOCOUTQ reports bytes still unacknowledged in the send queue; the wait gives up after ten
    // seconds or if the ioctl fails.
    while (::ioctl(fd, SIOCOUTQ, &unacked) == 0 && unacked > 0 &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  return written;
}

void FixtureServer::accept_loop() {
  for (;;) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // A readable stop eventfd ends the loop even when a connection is also waiting.
    if (fds[1].revents) return;
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::lock_guard lock(mutex_);
    // Checked under the same lock the destructor sets stopping_ under, so a connection accepted
    // during shutdown is closed instead of joining open_fds_ after the others were shut.
    if (stopping_) {
      ::close(fd);
      return;
    }
    ++accepted_;
    open_fds_.push_back(fd);
    threads_.emplace_back([this, fd] { serve_connection(fd); });
  }
}

bool FixtureServer::wait_or_stop(std::chrono::milliseconds delay) {
  pollfd fd{stop_fd_, POLLIN, 0};
  // True when the delay passed with no stop; false when stop is signalled or poll fails, so
  // callers abandon the reply.
  return ::poll(&fd, 1, static_cast<int>(delay.count())) == 0;
}

void FixtureServer::release_stall() {
  const std::uint64_t one = 1;
  // Frees one held reply, since each wait_for_release() read takes exactly one count.
  [[maybe_unused]] ssize_t ignored = ::write(release_fd_, &one, sizeof one);
}

bool FixtureServer::wait_for_release() {
  pollfd fds[2] = {{release_fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
  for (;;) {
    if (::poll(fds, 2, -1) < 0 && errno != EINTR) return false;
    // Stop wins over release, so held replies end when the server is destroyed.
    if (fds[1].revents != 0) return false;
    std::uint64_t count = 0;
    // Another held reply may have taken the count first; then this one waits on.
    if (fds[0].revents != 0 && ::read(release_fd_, &count, sizeof count) == sizeof count)
      return true;
  }
}

std::optional<Reply> FixtureServer::pick_reply(const LoggedRequest& request,
                                               const std::string& path) {
  std::lock_guard lock(mutex_);
  const auto it = paths_.find(path);
  if (it == paths_.end()) return std::nullopt;
  PathState& state = it->second;
  const std::string& method = request.method;
  // A reply registered for this exact Range value takes precedence and does not advance the GET
  // counter.
  if (method == "GET" && request.range) {
    if (auto ranged = state.route.by_range.find(*request.range);
        ranged != state.route.by_range.end()) {
      return ranged->second;
    }
  }
  const auto nth = [](const std::vector<Reply>& replies, std::size_t k) {
    // Replies are used in order and the last repeats: with two GET replies, the third and later
    // GETs all get the second.
    return replies[std::min(k, replies.size() - 1)];
  };
  if (method == "HEAD") {
    if (!state.route.head.empty()) return nth(state.route.head, state.heads++);
    if (state.route.get.empty()) return std::nullopt;
    // A HEAD with no head list previews the next GET reply without consuming it.
    return nth(state.route.get, state.gets);
  }
  if (state.route.get.empty()) return std::nullopt;
  return nth(state.route.get, state.gets++);
}

std::optional<LoggedRequest> FixtureServer::read_request(int fd, std::string& pending) {
  std::size_t head_end;
  while ((head_end = pending.find("\r\n\r\n")) == std::string::npos) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
    if (::poll(fds, 2, -1) <= 0 || fds[1].revents) return std::nullopt;
    char buf[4096];
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    // Peer close, a read error or an oversized head ends the connection; bytes after the blank
    // line stay in pending for the next request on a kept-alive connection.
    if (n <= 0 || pending.size() > kMaxHead) return std::nullopt;
    pending.append(buf, static_cast<std::size_t>(n));
  }
  const std::string head = pending.substr(0, head_end);
  pending.erase(0, head_end + 4);

  LoggedRequest request;
  std::string_view rest(head);
  const std::size_t line_end = rest.find("\r\n");
  const std::string_view line = rest.substr(0, line_end);
  rest = line_end == std::string_view::npos ? std::string_view() : rest.substr(line_end + 2);
  const std::size_t sp1 = line.find(' ');
  const std::size_t sp2 = line.find(' ', sp1 + 1);
  // A request line without two spaces (method, target, version) is rejected and ends the
  // connection.
  if (sp1 == std::string_view::npos || sp2 == std::string_view::npos) return std::nullopt;
  request.method = std::string(line.substr(0, sp1));
  request.target = std::string(line.substr(sp1 + 1, sp2 - sp1 - 1));
  while (!rest.empty()) {
    const std::size_t eol = rest.find("\r\n");
    const std::string_view header = rest.substr(0, eol);
    rest = eol == std::string_view::npos ? std::string_view() : rest.substr(eol + 2);
    const std::size_t colon = header.find(':');
    // Header lines without a colon are skipped; names and values are stored trimmed and in request
    // order.
    if (colon == std::string_view::npos) continue;
    request.headers.emplace_back(std::string(ascii::trim_blanks(header.substr(0, colon))),
                                 std::string(ascii::trim_blanks(header.substr(colon + 1))));
  }
  request.range = request.header("Range");
  request.user_agent = request.header("User-Agent");
  std::lock_guard lock(mutex_);
  log_.push_back(request);
  return request;
}

bool FixtureServer::answer(int fd, const LoggedRequest& request) {
  const std::string path = request.target.substr(0, request.target.find('?'));
  std::optional<Reply> picked = pick_reply(request, path);
  Reply reply = picked ? std::move(*picked) : Reply{.status = 404};
  if (reply.etag_per_answer) {
    std::lock_guard lock(mutex_);
    // Each answer of such a route gets a new tag, so no two of its replies share an ETag.
    reply.headers.emplace_back("ETag", "\"m" + std::to_string(++tagged_) + "\"");
  }

  if (reply.first_byte_delay.count() > 0 && !wait_or_stop(reply.first_byte_delay)) return false;
  if (reply.head_until_released && !wait_for_release()) return false;
  // close_at_once ends the connection after any delay or hold, before a status line is sent.
  if (reply.close_at_once) return false;

  const std::uint64_t size = reply.pattern_size.value_or(reply.body.size());
  std::uint64_t first = 0, count = size;
  int status = reply.status;
  HeaderList automatic;
  // Ranges are honoured only on a 200, only when the reply does not ignore them, and only when
  // If-Range holds or is ignored; otherwise the full content goes out with the scripted status.
  if (status == 200 && request.range && reply.ranges != Reply::Ranges::Ignore &&
      (reply.ignore_if_range || if_range_holds(request, reply))) {
    const auto range = parse_range(*request.range, size);
    if (reply.ranges == Reply::Ranges::Unsatisfiable || !range) {
      status = 416;
      count = 0;
      automatic.emplace_back("Content-Range", "bytes */" + std::to_string(size));
    } else {
      status = 206;
      first = range->first;
      // Inclusive bounds: "bytes=2-5" gives first 2 and count 4.
      count = range->second - range->first + 1;
      if (reply.range_cap) count = std::min(count, *reply.range_cap);
      std::uint64_t stated_size = size;
      if (reply.ranges == Reply::Ranges::FromZero) first = 0;
      if (reply.ranges == Reply::Ranges::OneByteLate) {
        // OneByteLate starts one byte later than asked while Content-Range matches what is sent:
        // for size 10, "bytes=3-5" sends 4-6, and "bytes=9-" stays at 9 with count 1.
        first = std::min(first + 1, size - 1);
        count = std::min(count, size - first);
      }
      // Only the stated total is wrong; the bytes sent still follow first and count.
      if (reply.ranges == Reply::Ranges::WrongTotal) ++stated_size;
      if (reply.ranges != Reply::Ranges::NoContentRange) {
        automatic.emplace_back("Content-Range", "bytes " + std::to_string(first) + "-" +
                                                    std::to_string(first + count - 1) + "/" +
                                                    std::to_string(stated_size));
      }
      // Added after Content-Range is built, so that header states the asked range while
      // Content-Length and the body carry 4096 more bytes.
      if (reply.ranges == Reply::Ranges::Overlong) count += kOverlongExtra;
    }
  }
  // Keep-alive unless the client asked to close; a reply framed by closing the connection
  // overrides that below.
  bool keep_open = !ascii::iequals(request.header("Connection").value_or(""), "close");
  if (reply.length == Reply::Length::Content) {
    automatic.emplace_back("Content-Length", std::to_string(count));
  } else if (reply.length == Reply::Length::Chunked) {
    automatic.emplace_back("Transfer-Encoding", "chunked");
  } else {
    automatic.emplace_back("Connection", "close");
    keep_open = false;
  }
  if (reply.accept_ranges) automatic.emplace_back("Accept-Ranges", "bytes");
  if (!reply.location.empty()) automatic.emplace_back("Location", reply.location);

  std::string out = reply.sent_before + "HTTP/1.1 " + std::to_string(status) + " " +
                    reason_phrase(status) + "\r\n";
  for (const auto& [name, value] : automatic) {
    const bool replaced = std::any_of(reply.headers.begin(), reply.headers.end(),
                                      [&](const auto& h) { return ascii::iequals(h.first, name); });
    if (!replaced) out += name + ": " + value + "\r\n";
  }
  for (const auto& [name, value] : reply.headers) out += name + ": " + value + "\r\n";
  out += reply.raw_headers;
  out += "\r\n";
  if (!send_all(fd, out)) return false;
  // A HEAD gets the head only, with lengths describing the body a GET would carry.
  if (request.method == "HEAD") return keep_open;

  const bool stall_forever =
      reply.stall_after && reply.stall_for.count() == 0 && !reply.stall_until_released;
  const std::uint64_t limit = std::min(
      {count, reply.drop_after.value_or(count), stall_forever ? *reply.stall_after : count});
  for (std::uint64_t sent = 0; sent < limit;) {
    if (reply.stall_after && !stall_forever && sent == *reply.stall_after &&
        !(reply.stall_until_released ? wait_for_release() : wait_or_stop(reply.stall_for))) {
      return false;
    }
    std::uint64_t n = std::min<std::uint64_t>(kBlock, limit - sent);
    // Blocks are cut short at stall_after so the pause falls exactly on that byte count.
    if (reply.stall_after && sent < *reply.stall_after) n = std::min(n, *reply.stall_after - sent);
    std::string block = content(reply, first + sent, n);
    if (reply.length == Reply::Length::Chunked) {
      char size_line[32];
      // Each block becomes one chunk with its size in hex, so chunk boundaries match the send
      // blocks.
      std::snprintf(size_line, sizeof size_line, "%zx\r\n", block.size());
      block = size_line + block + "\r\n";
    }
    if (!send_all(fd, block)) return false;
    sent += n;
  }
  // A drop before the end closes the connection so the client sees a truncated body.
  if (reply.drop_after && *reply.drop_after < count) return false;
  if (stall_forever && *reply.stall_after < count) {
    // Hold the connection open, silent, until the client gives up or the server stops.
    pollfd fds[2] = {{fd, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
    while (::poll(fds, 2, -1) > 0 && !fds[1].revents) {
      char buf[256];
      // Incoming bytes are read and discarded; only the peer closing or stop ends the hold.
      if (::recv(fd, buf, sizeof buf, 0) <= 0) break;
    }
    return false;
  }
  // The terminating zero chunk is sent only after a body sent in full.
  if (reply.length == Reply::Length::Chunked && !send_all(fd, "0\r\n\r\n")) return false;
  return keep_open;
}

void FixtureServer::serve_connection(int fd) {
  std::string pending;
  while (auto request = read_request(fd, pending)) {
    if (!answer(fd, *request)) break;
  }
  std::lock_guard lock(mutex_);
  // Removed under the lock before close, so send_unasked never writes to this descriptor once its
  // number can be reused.
  open_fds_.erase(std::remove(open_fds_.begin(), open_fds_.end(), fd), open_fds_.end());
  ::shutdown(fd, SHUT_RDWR);
  ::close(fd);
}

}  // namespace dz::test
