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

// Reads one request; nullopt when the peer goes away, stalls or sends something too big.
std::optional<Request> read_request(int fd, int stop_fd) {
  std::string data;
  std::size_t head_end = std::string::npos;
  std::optional<std::size_t> body_size;
  char buffer[16 * 1024];
  for (;;) {
    if (head_end == std::string::npos) {
      head_end = data.find("\r\n\r\n");
      if (head_end == std::string::npos && data.size() > kMaxHeadBytes) return std::nullopt;
    }
    if (head_end != std::string::npos && !body_size) {
      body_size = 0;
      std::string_view head(data.data(), head_end);
      std::size_t line_start = head.find("\r\n");
      while (line_start != std::string_view::npos) {
        line_start += 2;
        const std::size_t line_end = std::min(head.find("\r\n", line_start), head.size());
        const std::string_view line = head.substr(line_start, line_end - line_start);
        const std::size_t colon = line.find(':');
        if (colon != std::string_view::npos && lower(line.substr(0, colon)) == "content-length") {
          std::string value(line.substr(colon + 1));
          try {
            body_size = std::stoull(value);
          } catch (...) {
            return std::nullopt;
          }
        }
        line_start = line_end < head.size() ? line_end : std::string_view::npos;
      }
      if (*body_size > kMaxBodyBytes) return std::nullopt;
    }
    if (body_size && data.size() >= head_end + 4 + *body_size) break;
    if (!wait_readable(fd, stop_fd)) return std::nullopt;
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return std::nullopt;
    data.append(buffer, static_cast<std::size_t>(got));
  }

  Request request;
  const std::string_view request_line(data.data(), data.find("\r\n"));
  const std::size_t first_space = request_line.find(' ');
  const std::size_t second_space = request_line.find(' ', first_space + 1);
  if (first_space == std::string_view::npos || second_space == std::string_view::npos) {
    return std::nullopt;
  }
  request.method = std::string(request_line.substr(0, first_space));
  request.target =
      std::string(request_line.substr(first_space + 1, second_space - first_space - 1));
  request.body = data.substr(head_end + 4, *body_size);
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
    nlohmann::json args = nlohmann::json::object();
    if (request->body.find_first_not_of(" \t\r\n") != std::string::npos) {
      args = nlohmann::json::parse(request->body, nullptr, /*allow_exceptions=*/false);
    }
    if (args.is_discarded()) {
      response = {400, error_envelope("the body is not JSON")};
    } else {
      // The bridge message the page would have sent; the command runs on the UI thread.
      nlohmann::json message = {{"cmd", name}, {"args", std::move(args)}};
      auto answer = std::make_shared<std::promise<std::string>>();
      auto envelope = answer->get_future();
      platform_.post_to_ui(
          [this, text = message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
           answer] {
            route_bridge_message(text, handler_, [answer](std::string reply) {
              answer->set_value(std::move(reply));
            });
          });
      response.envelope = envelope.get();
    }
  }
  write_response(fd, response);
}

}  // namespace dz
