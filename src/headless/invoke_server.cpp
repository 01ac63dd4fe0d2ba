#include "headless/invoke_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <future>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include <nlohmann/json.hpp>

#include "host/bridge_router.h"
#include "host/command_reply.h"

namespace dz {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kMaxHeadBytes = 64 * 1024;
constexpr std::string_view kInvokePrefix = "/invoke/";
// What is read and thrown away of a refused request's body, so that closing the connection does
// not reset it before the client has read the answer.
constexpr std::size_t kMaxDrainBytes = 1024 * 1024;
constexpr int kDrainTimeoutMs = 500;

std::string system_error_text(int error) {
  return std::error_code(error, std::generic_category()).message();
}

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Compares without stopping at the first difference, so the time taken tells nothing about how
// much of a guessed token was right.
bool same_secret(std::string_view given, std::string_view secret) {
  if (given.size() != secret.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < secret.size(); ++i) {
    difference |= static_cast<unsigned char>(given[i] ^ secret[i]);
  }
  return difference == 0;
}

// Waits until `fd` can be read or the server stops; false on stop, time-out or error.
bool wait_readable(int fd, int stop_fd, int timeout_ms) {
  pollfd fds[2] = {{fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
  for (;;) {
    const int ready = ::poll(fds, 2, timeout_ms);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0 || (fds[1].revents & POLLIN)) return false;
    return true;
  }
}

// Buffered reading from one connection, giving up when the peer goes away, the deadline passes
// or the server stops. The deadline bounds the whole read, not the pause between two bytes, so a
// peer that sends a byte now and then cannot hold the connection open.
class ConnectionReader {
 public:
  ConnectionReader(int fd, int stop_fd, Clock::time_point deadline)
      : fd_(fd), stop_fd_(stop_fd), deadline_(deadline) {}

  void set_deadline(Clock::time_point deadline) { deadline_ = deadline; }

  // One line without its CRLF; nullopt past `limit` bytes.
  std::optional<std::string> line(std::size_t limit) {
    for (;;) {
      if (const auto end = data_.find("\r\n", start_); end != std::string::npos) {
        std::string text = data_.substr(start_, end - start_);
        start_ = end + 2;
        return text;
      }
      if (data_.size() - start_ > limit || !fill()) return std::nullopt;
    }
  }

  std::optional<std::string> take(std::size_t count) {
    while (data_.size() - start_ < count) {
      if (!fill()) return std::nullopt;
    }
    std::string bytes = data_.substr(start_, count);
    start_ += count;
    return bytes;
  }

 private:
  bool fill() {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline_ - Clock::now()).count();
    if (left <= 0 || !wait_readable(fd_, stop_fd_,
                                    static_cast<int>(std::min<long long>(
                                        left, std::numeric_limits<int>::max()))))
      return false;
    char buffer[16 * 1024];
    for (;;) {
      const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      data_.erase(0, start_);
      start_ = 0;
      data_.append(buffer, static_cast<std::size_t>(got));
      return true;
    }
  }

  int fd_;
  int stop_fd_;
  Clock::time_point deadline_;
  std::string data_;
  std::size_t start_ = 0;
};

std::optional<std::uint64_t> parse_number(std::string_view text, int base) {
  text = trim(text);
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The request line and the headers this server looks at.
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

// Reads the request line and the headers; nullopt when they are malformed, too big, or name one
// of the headers above twice, or the connection fails.
std::optional<RequestHead> read_head(ConnectionReader& reader, std::size_t max_body_bytes) {
  auto request_line = reader.line(kMaxHeadBytes);
  if (!request_line) return std::nullopt;
  RequestHead head;
  const std::size_t first_space = request_line->find(' ');
  const std::size_t second_space = request_line->find(' ', first_space + 1);
  if (first_space == std::string::npos || second_space == std::string::npos) return std::nullopt;
  head.method = request_line->substr(0, first_space);
  head.target = request_line->substr(first_space + 1, second_space - first_space - 1);

  bool has_length = false;
  std::size_t head_bytes = request_line->size();
  for (;;) {
    auto header = reader.line(kMaxHeadBytes);
    if (!header) return std::nullopt;
    if (header->empty()) break;
    head_bytes += header->size();
    if (head_bytes > kMaxHeadBytes) return std::nullopt;
    const std::size_t colon = header->find(':');
    if (colon == std::string::npos) continue;
    const std::string name = lower(std::string_view(*header).substr(0, colon));
    const std::string_view value = trim(std::string_view(*header).substr(colon + 1));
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
      if (has_length || !length || *length > max_body_bytes) return std::nullopt;
      has_length = true;
      head.content_length = *length;
    } else if (name == "transfer-encoding") {
      head.chunked = lower(value).find("chunked") != std::string::npos;
    }
  }
  return head;
}

// A body sent in chunks (what a proxy streaming the page's request sends).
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
    if (!chunk || reader.line(0) != std::string()) return std::nullopt;
    body += *chunk;
  }
  for (;;) {  // trailers, up to the empty line
    auto trailer = reader.line(kMaxHeadBytes);
    if (!trailer) return std::nullopt;
    if (trailer->empty()) return body;
  }
}

struct Response {
  int status = 200;
  std::string envelope;
};

// Why a request may not reach a command; nullopt when it may.
std::optional<Response> refusal(const RequestHead& head, std::string_view token,
                                std::uint16_t port) {
  std::string authority(1, ':');
  authority += std::to_string(port);
  const std::string host = lower(head.host.value_or(""));
  if (host != "127.0.0.1" + authority && host != "localhost" + authority) {
    return Response{403, error_envelope("forbidden host")};
  }
  if (head.origin) {
    const std::string origin = lower(*head.origin);
    if (origin != "http://127.0.0.1" + authority && origin != "http://localhost" + authority) {
      return Response{403, error_envelope("forbidden origin")};
    }
  }
  const std::string authorization = head.authorization.value_or("");
  const std::string_view credentials = authorization;
  const std::size_t space = credentials.find(' ');
  if (space == std::string_view::npos || lower(credentials.substr(0, space)) != "bearer" ||
      !same_secret(trim(credentials.substr(space + 1)), token)) {
    return Response{401, error_envelope("missing or wrong access token")};
  }
  if (!std::string_view(head.target).starts_with(kInvokePrefix)) {
    return Response{404, error_envelope("no such path: " + head.target)};
  }
  if (head.method != "POST") {
    return Response{405, error_envelope("use POST for " + head.target)};
  }
  const std::string content_type = head.content_type.value_or("");
  const std::string_view media_type =
      std::string_view(content_type).substr(0, content_type.find(';'));
  if (lower(trim(media_type)) != "application/json") {
    return Response{415, error_envelope("the body must be application/json")};
  }
  return std::nullopt;
}

void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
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
    default:
      return "Method Not Allowed";
  }
}

void write_response(int fd, const Response& response) {
  std::string text = "HTTP/1.1 " + std::to_string(response.status) + " " +
                     std::string(reason_phrase(response.status)) +
                     "\r\nContent-Type: application/json; charset=utf-8"
                     "\r\nCache-Control: no-store"
                     "\r\nContent-Length: " +
                     std::to_string(response.envelope.size()) + "\r\nConnection: close\r\n";
  if (response.status == 401) text += "WWW-Authenticate: Bearer\r\n";
  text += "\r\n";
  // The body goes out as it is: a list reply is megabytes, not worth copying behind the head.
  write_all(fd, text);
  write_all(fd, response.envelope);
}

// After answering a request whose body was not read: ends the sending side and reads what the
// client still sends for a short while, since closing with unread data would reset the
// connection and could destroy the answer before the client reads it.
void drain(int fd, int stop_fd) {
  ::shutdown(fd, SHUT_WR);
  char buffer[16 * 1024];
  for (std::size_t drained = 0; drained < kMaxDrainBytes;) {
    if (!wait_readable(fd, stop_fd, kDrainTimeoutMs)) return;
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return;
    drained += static_cast<std::size_t>(got);
  }
}

}  // namespace

Result<std::string> new_access_token() {
  unsigned char bytes[32];
  for (std::size_t filled = 0; filled < sizeof bytes;) {
    const ssize_t got = ::getrandom(bytes + filled, sizeof bytes - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return Error{system_error_text(errno)};
    }
    filled += static_cast<std::size_t>(got);
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string token;
  for (const unsigned char byte : bytes) {
    token += kDigits[byte >> 4];
    token += kDigits[byte & 0xF];
  }
  return token;
}

InvokeServer::InvokeServer(CommandHandler& handler, Host& platform, std::string token,
                           InvokeServerLimits limits)
    : handler_(handler), platform_(platform), token_(std::move(token)), limits_(limits) {}

InvokeServer::~InvokeServer() {
  stop();
}

Result<std::uint16_t> InvokeServer::start(std::uint16_t port) {
  UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!listener) return Error{system_error_text(errno)};
  const int on = 1;
  ::setsockopt(listener.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  if (::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener.get(), 64) != 0) {
    return Error{system_error_text(errno)};
  }
  socklen_t length = sizeof address;
  ::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length);
  UniqueFd stopper(::eventfd(0, EFD_CLOEXEC));
  if (!stopper) return Error{system_error_text(errno)};
  listen_fd_ = std::move(listener);
  stop_fd_ = std::move(stopper);
  port_ = ntohs(address.sin_port);
  acceptor_ = std::jthread([this] { accept_loop(); });
  return port_;
}

void InvokeServer::stop() {
  if (!listen_fd_) return;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  slot_freed_.notify_all();
  const std::uint64_t one = 1;
  (void)!::write(stop_fd_.get(), &one, sizeof one);
  if (acceptor_.joinable()) acceptor_.join();
  std::list<Connection> connections;
  {
    std::lock_guard lock(mutex_);
    connections.swap(connections_);
  }
  connections.clear();  // joins; each connection sees the stop and ends
  listen_fd_.reset();
  stop_fd_.reset();
}

bool InvokeServer::pause_unless_stopped(std::chrono::milliseconds wait) const {
  pollfd stop{stop_fd_.get(), POLLIN, 0};
  const int ready = ::poll(&stop, 1, static_cast<int>(wait.count()));
  return ready <= 0 || !(stop.revents & POLLIN);
}

void InvokeServer::accept_loop() {
  std::chrono::milliseconds backoff = limits_.min_backoff;
  auto back_off = [&] {
    const bool go_on = pause_unless_stopped(backoff);
    backoff = std::min(backoff * 2, limits_.max_backoff);
    return go_on;
  };
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      // A finished thread has only its return left to do, so joining it here is immediate.
      connections_.remove_if([](const Connection& connection) { return connection.done; });
      if (stopping_) return;
    }
    // A slot is made only for a connection that is waiting, so idle peers are not ended for
    // nothing.
    if (!wait_readable(listen_fd_.get(), stop_fd_.get(), -1)) return;
    {
      std::unique_lock lock(mutex_);
      if (active_ >= limits_.max_connections) evict_oldest_unauthorised_locked();
      slot_freed_.wait(lock, [this] { return stopping_ || active_ < limits_.max_connections; });
      if (stopping_) return;
    }
    UniqueFd fd(::accept4(listen_fd_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!fd) {
      const int error = errno;
      // A connection that went away before it was taken costs nothing to skip. Anything else,
      // running out of descriptors above all, leaves the connection pending and the listener
      // readable, so retrying at once would spin.
      if (error == EINTR || error == EAGAIN || error == ECONNABORTED) continue;
      if (!back_off()) return;
      continue;
    }
    bool started = false;
    {
      std::lock_guard lock(mutex_);
      auto connection = connections_.emplace(connections_.end());
      connection->fd = fd.get();
      try {
        // The thread marks itself done under the lock, so it cannot do so before `thread` is set.
        connection->thread = std::jthread([this, connection, fd = std::move(fd)]() mutable {
          serve(fd.get(), *connection);
          std::lock_guard done_lock(mutex_);
          fd.reset();  // under the lock: an eviction must not reach a reused descriptor number
          connection->fd = -1;
          connection->done = true;
          --active_;
          slot_freed_.notify_all();
        });
        ++active_;
        started = true;
      } catch (const std::system_error&) {
        connections_.erase(connection);  // the connection was closed with the unstarted task
      }
    }
    if (started) {
      backoff = limits_.min_backoff;
    } else if (!back_off()) {  // no thread to be had for now
      return;
    }
  }
}

void InvokeServer::evict_oldest_unauthorised_locked() {
  for (Connection& connection : connections_) {
    if (connection.done || connection.authorised || connection.fd < 0) continue;
    if (!connection.evicted) {
      connection.evicted = true;
      // Wakes its reads with an end of stream; the thread then ends and frees the slot.
      ::shutdown(connection.fd, SHUT_RDWR);
    }
    return;  // one at a time: an evicted connection frees its slot soon
  }
}

void InvokeServer::serve(int fd, Connection& self) {
  ConnectionReader reader(fd, stop_fd_.get(), Clock::now() + limits_.head_deadline);
  const std::optional<RequestHead> head = read_head(reader, limits_.max_body_bytes);
  if (!head) return;
  if (const auto refused = refusal(*head, token_, port_)) {
    write_response(fd, *refused);
    drain(fd, stop_fd_.get());
    return;
  }
  {
    std::lock_guard lock(mutex_);
    self.authorised = true;
  }
  reader.set_deadline(Clock::now() + limits_.body_deadline);
  auto body = head->chunked ? read_chunked_body(reader, limits_.max_body_bytes)
                            : reader.take(head->content_length);
  if (!body) return;

  Response response;
  const std::string name(std::string_view(head->target).substr(kInvokePrefix.size()));
  const bool blank = body->find_first_not_of(" \t\r\n") == std::string::npos;
  if (!blank && !nlohmann::json::accept(*body)) {
    response = {400, error_envelope("the body is not JSON")};
  } else {
    // The bridge message the page would have sent, built as text around the unparsed body, so
    // the router's nesting limit applies before anything is built from it. The command runs on
    // the UI thread.
    std::string message =
        R"({"cmd":)" +
        nlohmann::json(name).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) +
        R"(,"args":)" + (blank ? std::string("{}") : std::move(*body)) + "}";
    auto answer = std::make_shared<std::promise<std::string>>();
    auto envelope = answer->get_future();
    platform_.post_to_ui([this, text = std::move(message), answer] {
      route_bridge_message(text, platform_, handler_,
                           [answer](std::string reply) { answer->set_value(std::move(reply)); });
    });
    response.envelope = envelope.get();
  }
  write_response(fd, response);
}

}  // namespace dz
