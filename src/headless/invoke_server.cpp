#include "headless/invoke_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include <nlohmann/json.hpp>

#include "host/bridge_router.h"
#include "host/command_reply.h"

namespace dz {
namespace {

constexpr std::size_t kMaxHeadBytes = 64 * 1024;
constexpr std::size_t kMaxBodyBytes = 64 * 1024 * 1024;
constexpr int kIdleTimeoutMs = 30'000;
constexpr std::string_view kInvokePrefix = "/invoke/";

std::string system_error_text(int error) {
  return std::error_code(error, std::generic_category()).message();
}

struct Request {
  std::string method;
  std::string target;
  std::string body;
};

struct Response {
  int status = 200;
  std::string envelope;
};

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Waits until `fd` can be read or the server stops; false on stop, time-out or error.
bool wait_readable(int fd, int stop_fd) {
  pollfd fds[2] = {{fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
  for (;;) {
    const int ready = ::poll(fds, 2, kIdleTimeoutMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0 || (fds[1].revents & POLLIN)) return false;
    return true;
  }
}

// Buffered reading from one connection, giving up when the peer goes away, stalls or the
// server stops.
class ConnectionReader {
 public:
  ConnectionReader(int fd, int stop_fd) : fd_(fd), stop_fd_(stop_fd) {}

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
    if (!wait_readable(fd_, stop_fd_)) return false;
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
  std::string data_;
  std::size_t start_ = 0;
};

std::optional<std::uint64_t> parse_number(std::string_view text, int base) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// A body sent in chunks (what a proxy streaming the page's request sends).
std::optional<std::string> read_chunked_body(ConnectionReader& reader) {
  std::string body;
  for (;;) {
    auto size_line = reader.line(kMaxHeadBytes);
    if (!size_line) return std::nullopt;
    const auto size =
        parse_number(std::string_view(*size_line).substr(0, size_line->find(';')), 16);
    if (!size || body.size() + *size > kMaxBodyBytes) return std::nullopt;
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

// Reads one request; nullopt when it is malformed, too big, or the connection fails.
std::optional<Request> read_request(int fd, int stop_fd) {
  ConnectionReader reader(fd, stop_fd);
  auto request_line = reader.line(kMaxHeadBytes);
  if (!request_line) return std::nullopt;
  Request request;
  const std::size_t first_space = request_line->find(' ');
  const std::size_t second_space = request_line->find(' ', first_space + 1);
  if (first_space == std::string::npos || second_space == std::string::npos) return std::nullopt;
  request.method = request_line->substr(0, first_space);
  request.target = request_line->substr(first_space + 1, second_space - first_space - 1);

  std::uint64_t content_length = 0;
  bool chunked = false;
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
    const std::string_view value = std::string_view(*header).substr(colon + 1);
    if (name == "content-length") {
      const auto length = parse_number(value, 10);
      if (!length || *length > kMaxBodyBytes) return std::nullopt;
      content_length = *length;
    } else if (name == "transfer-encoding") {
      chunked = lower(value).find("chunked") != std::string::npos;
    }
  }

  auto body = chunked ? read_chunked_body(reader) : reader.take(content_length);
  if (!body) return std::nullopt;
  request.body = std::move(*body);
  return request;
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
    case 404:
      return "Not Found";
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
                     std::to_string(response.envelope.size()) + "\r\nConnection: close\r\n\r\n";
  text += response.envelope;
  write_all(fd, text);
}

}  // namespace

InvokeServer::InvokeServer(CommandHandler& handler, Host& platform)
    : handler_(handler), platform_(platform) {}

InvokeServer::~InvokeServer() {
  stop();
}

Result<std::uint16_t> InvokeServer::start(std::uint16_t port) {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) return Error{system_error_text(errno)};
  const int on = 1;
  ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listen_fd_, 64) != 0) {
    const int error = errno;
    ::close(std::exchange(listen_fd_, -1));
    return Error{system_error_text(error)};
  }
  socklen_t length = sizeof address;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length);
  stop_fd_ = ::eventfd(0, EFD_CLOEXEC);
  acceptor_ = std::jthread([this] { accept_loop(); });
  return ntohs(address.sin_port);
}

void InvokeServer::stop() {
  if (listen_fd_ < 0) return;
  const std::uint64_t one = 1;
  (void)!::write(stop_fd_, &one, sizeof one);
  if (acceptor_.joinable()) acceptor_.join();
  {
    std::list<std::jthread> connections;
    {
      std::lock_guard lock(mutex_);
      connections.swap(connections_);
    }
    connections.clear();  // joins; each connection sees the stop and ends
  }
  ::close(std::exchange(listen_fd_, -1));
  ::close(std::exchange(stop_fd_, -1));
}

void InvokeServer::accept_loop() {
  for (;;) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents & POLLIN) return;
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard lock(mutex_);
    connections_.emplace_back([this, fd] {
      serve(fd);
      ::close(fd);
    });
  }
}

void InvokeServer::serve(int fd) {
  const std::optional<Request> request = read_request(fd, stop_fd_);
  if (!request) return;

  Response response;
  const std::string_view target = request->target;
  if (!target.starts_with(kInvokePrefix)) {
    response = {404, error_envelope("no such path: " + request->target)};
  } else if (request->method != "POST") {
    response = {405, error_envelope("use POST for " + request->target)};
  } else {
    const std::string name(target.substr(kInvokePrefix.size()));
    const bool blank = request->body.find_first_not_of(" \t\r\n") == std::string::npos;
    if (!blank && !nlohmann::json::accept(request->body)) {
      response = {400, error_envelope("the body is not JSON")};
    } else {
      // The bridge message the page would have sent, built as text around the unparsed body, so
      // the router's nesting limit applies before anything is built from it. The command runs on
      // the UI thread.
      std::string message =
          R"({"cmd":)" +
          nlohmann::json(name).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) +
          R"(,"args":)" + (blank ? std::string("{}") : request->body) + "}";
      auto answer = std::make_shared<std::promise<std::string>>();
      auto envelope = answer->get_future();
      platform_.post_to_ui([this, text = std::move(message), answer] {
        route_bridge_message(text, platform_, handler_,
                             [answer](std::string reply) { answer->set_value(std::move(reply)); });
      });
      response.envelope = envelope.get();
    }
  }
  write_response(fd, response);
}

}  // namespace dz
