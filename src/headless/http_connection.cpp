/*
 * Serves the server side of one HTTP/1.1 exchange on a socket. ConnectionReader buffers received
 * bytes and hands out CRLF lines or counted byte runs, and every read waits under one deadline and
 * gives up as soon as the stop descriptor turns readable. read_request_head parses the request
 * line and the headers the access policy needs, and read_chunked_body decodes a chunked body, both
 * with size caps. write_response sends a complete answer that closes the connection. drain reads
 * away what the client still sends before the socket is closed.
 */
#include "headless/http_connection.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <limits>
#include <string_view>

#include "base/ascii.h"

namespace dz {
namespace {

// What is read and thrown away of a refused request's body, so that closing the connection does
// not reset it before the client has read the answer.
constexpr std::size_t kMaxDrainBytes = 1024 * 1024;
constexpr int kDrainTimeoutMs = 500;

// Rejects empty text, trailing characters, and values above 2^64-1. For example, "12abc" and ""
// give nullopt, and with base 16 "1A" gives 26.
std::optional<std::uint64_t> parse_number(std::string_view text, int base) {
  text = ascii::trim_blanks(text);
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error instead of SIGPIPE. Short sends
    // are retried with the remainder, and any other failure ends the write silently.
    const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
}

std::string_view reason_phrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 415:
      return "Unsupported Media Type";
    // 405 has no case of its own and takes this default phrase.
    default:
      return "Method Not Allowed";
  }
}

}  // namespace

bool wait_readable(int fd, int stop_fd, int timeout_ms) {
  pollfd fds[2] = {{fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
  for (;;) {
    const int ready = ::poll(fds, 2, timeout_ms);
    if (ready < 0 && errno == EINTR) continue;
    // A readable stop descriptor wins even when fd is ready too. A hang-up or error on fd also
    // reports it as ready, and the recv that follows then fails.
    if (ready <= 0 || (fds[1].revents & POLLIN)) return false;
    return true;
  }
}

std::optional<std::string> ConnectionReader::line(std::size_t limit) {
  for (;;) {
    if (const auto end = data_.find("\r\n", start_); end != std::string::npos) {
      std::string text = data_.substr(start_, end - start_);
      start_ = end + 2;
      return text;
    }
    // Gives up once more than `limit` bytes are buffered without a CRLF. line(0) therefore accepts
    // only a bare CRLF that comes next (the caller rejects any other text).
    if (data_.size() - start_ > limit || !fill()) return std::nullopt;
  }
}

std::optional<std::string> ConnectionReader::take(std::size_t count) {
  while (data_.size() - start_ < count) {
    if (!fill()) return std::nullopt;
  }
  std::string bytes = data_.substr(start_, count);
  start_ += count;
  return bytes;
}

bool ConnectionReader::fill() {
  // The deadline covers the whole request, not each read. Rounding up means that 0.3 ms left waits
  // 1 ms instead of polling once without waiting. The wait is clamped to what poll's int accepts.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline_ - Clock::now()).count();
  if (left <= 0 ||
      !wait_readable(fd_, stop_fd_,
                     static_cast<int>(std::min<long long>(left, std::numeric_limits<int>::max()))))
    return false;
  char buffer[16 * 1024];
  for (;;) {
    const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    // Consumed bytes are dropped only here, so the buffer never holds more than the unread data
    // plus one read.
    data_.erase(0, start_);
    start_ = 0;
    data_.append(buffer, static_cast<std::size_t>(got));
    return true;
  }
}

std::optional<RequestHead> read_request_head(ConnectionReader& reader, std::size_t max_body_bytes) {
  auto request_line = reader.line(kMaxHeadBytes);
  if (!request_line) return std::nullopt;
  RequestHead head;
  const std::size_t first_space = request_line->find(' ');
  const std::size_t second_space = request_line->find(' ', first_space + 1);
  if (first_space == std::string::npos || second_space == std::string::npos) return std::nullopt;
  head.method = request_line->substr(0, first_space);
  // For "POST /invoke/run HTTP/1.1" this gives method "POST" and target "/invoke/run". The version
  // is not checked.
  head.target = request_line->substr(first_space + 1, second_space - first_space - 1);

  bool has_length = false;
  std::size_t head_bytes = request_line->size();
  for (;;) {
    auto header = reader.line(kMaxHeadBytes);
    if (!header) return std::nullopt;
    if (header->empty()) break;
    head_bytes += header->size();
    // Header lengths (without their CRLF) are summed with the request line, so many short headers
    // cannot together exceed kMaxHeadBytes.
    if (head_bytes > kMaxHeadBytes) return std::nullopt;
    const std::size_t colon = header->find(':');
    if (colon == std::string::npos) continue;
    const std::string name = ascii::to_lower(std::string_view(*header).substr(0, colon));
    const std::string_view value = ascii::trim_blanks(std::string_view(*header).substr(colon + 1));
    // A second Host, Origin, Authorization or Content-Type refuses the whole head, so a later copy
    // can never stand in for the first.
    auto keep_once = [value](std::optional<std::string>& slot) {
      if (slot) return false;
      slot = std::string(value);
      return true;
    };
    if (name == "host") {
      if (!keep_once(head.host)) return std::nullopt;
    } else if (name == "origin") {
      if (!keep_once(head.origin)) return std::nullopt;
    } else if (name == "authorization") {
      if (!keep_once(head.authorization)) return std::nullopt;
    } else if (name == "content-type") {
      if (!keep_once(head.content_type)) return std::nullopt;
    } else if (name == "content-length") {
      const auto length = parse_number(value, 10);
      // A body longer than max_body_bytes is refused here, before any of it is read.
      if (has_length || !length || *length > max_body_bytes) return std::nullopt;
      has_length = true;
      head.content_length = *length;
    } else if (name == "transfer-encoding") {
      // Only the last Transfer-Encoding header counts. Any value containing "chunked" sets the
      // flag.
      head.chunked = ascii::to_lower(value).find("chunked") != std::string::npos;
    }
  }
  return head;
}

std::optional<std::string> read_chunked_body(ConnectionReader& reader, std::size_t max_body_bytes) {
  std::string body;
  for (;;) {
    auto size_line = reader.line(kMaxHeadBytes);
    if (!size_line) return std::nullopt;
    const auto size =
        parse_number(std::string_view(*size_line).substr(0, size_line->find(';')), 16);
    // Compared with what is left, not summed: a size near 2^64 would wrap the sum past the cap.
    if (!size || *size > max_body_bytes - body.size()) return std::nullopt;
    if (*size == 0) break;
    auto chunk = reader.take(*size);
    // Each chunk's data must be followed directly by a CRLF.
    if (!chunk || reader.line(0) != std::string()) return std::nullopt;
    body += *chunk;
  }
  for (;;) {  // trailers, up to the empty line
    auto trailer = reader.line(kMaxHeadBytes);
    if (!trailer) return std::nullopt;
    if (trailer->empty()) return body;
  }
}

void write_response(int fd, const HttpResponse& response) {
  std::string text = "HTTP/1.1 " + std::to_string(response.status) + " " +
                     std::string(reason_phrase(response.status)) +
                     "\r\nContent-Type: application/json; charset=utf-8"
                     "\r\nCache-Control: no-store"
                     "\r\nContent-Length: " +
                     std::to_string(response.envelope.size()) + "\r\nConnection: close\r\n";
  // A 401 names the Bearer scheme it expects.
  if (response.status == 401) text += "WWW-Authenticate: Bearer\r\n";
  text += "\r\n";
  // The body goes out as it is: a list reply is megabytes, not worth copying behind the head.
  write_all(fd, text);
  write_all(fd, response.envelope);
}

void drain(int fd, int stop_fd) {
  ::shutdown(fd, SHUT_WR);
  char buffer[16 * 1024];
  for (std::size_t drained = 0; drained < kMaxDrainBytes;) {
    // Stops after 500 ms of silence, on a stop request, when the peer closes, or after 1 MiB. An
    // interrupted recv does not count toward the limit.
    if (!wait_readable(fd, stop_fd, kDrainTimeoutMs)) return;
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return;
    drained += static_cast<std::size_t>(got);
  }
}

}  // namespace dz
