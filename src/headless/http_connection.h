// One HTTP/1.1 exchange on a connected socket, as the headless server has it: the request's head
// and body are read under a deadline, then one answer is written and the connection closes.
//
// The deadline bounds the whole read, not the pause between two bytes, so a peer that sends a
// byte now and then cannot hold the connection open. Every wait also ends once `stop_fd` (an
// eventfd of the server) is readable. A head is at most kMaxHeadBytes; a body at most the
// caller's cap, however it is framed (Content-Length or chunks).
//
// Free functions are pure or act on the descriptors given; a ConnectionReader belongs to the one
// thread serving its connection.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace dz {

inline constexpr std::size_t kMaxHeadBytes = 64 * 1024;

// Waits until `fd` can be read or `stop_fd` is readable; false on stop, time-out or error.
// A negative `timeout_ms` waits without end.
bool wait_readable(int fd, int stop_fd, int timeout_ms);

// Buffered reading from one connection, giving up when the peer goes away, the deadline passes
// or the server stops.
class ConnectionReader {
 public:
  using Clock = std::chrono::steady_clock;

  ConnectionReader(int fd, int stop_fd, Clock::time_point deadline)
      : fd_(fd), stop_fd_(stop_fd), deadline_(deadline) {}

  void set_deadline(Clock::time_point deadline) { deadline_ = deadline; }

  // One line without its CRLF; nullopt past `limit` bytes.
  std::optional<std::string> line(std::size_t limit);
  // Exactly `count` bytes.
  std::optional<std::string> take(std::size_t count);

 private:
  bool fill();

  int fd_;
  int stop_fd_;
  Clock::time_point deadline_;
  std::string data_;
  std::size_t start_ = 0;
};

// The request line and the headers the server looks at (values without surrounding blanks).
struct RequestHead {
  std::string method;
  std::string target;
  std::optional<std::string> host;
  std::optional<std::string> origin;
  std::optional<std::string> authorization;
  std::optional<std::string> content_type;
  std::uint64_t content_length = 0;
  bool chunked = false;
};

// Reads the request line and the headers; nullopt when they are malformed, too big, name one of
// the headers above twice or announce a body above `max_body_bytes`, or the connection fails.
std::optional<RequestHead> read_request_head(ConnectionReader& reader, std::size_t max_body_bytes);

// A body sent in chunks (what a proxy streaming the page's request sends), trailers skipped;
// nullopt when it is malformed, larger than `max_body_bytes`, or the connection fails.
std::optional<std::string> read_chunked_body(ConnectionReader& reader, std::size_t max_body_bytes);

// An answer: its status and the JSON envelope that is its body.
struct HttpResponse {
  int status = 200;
  std::string envelope;
};

// Writes the answer, marked to close the connection; a peer that went away is not an error.
void write_response(int fd, const HttpResponse& response);

// After answering a request whose body was not read: ends the sending side and reads what the
// client still sends for a short while, since closing with unread data would reset the
// connection and could destroy the answer before the client reads it.
void drain(int fd, int stop_fd);

}  // namespace dz
