#include "headless/invoke_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <future>
#include <memory>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/errno_text.h"
#include "headless/access_policy.h"
#include "headless/http_connection.h"
#include "host/bridge_router.h"
#include "host/command_reply.h"

namespace dz {

InvokeServer::InvokeServer(CommandHandler& handler, Host& platform, std::string token,
                           InvokeServerLimits limits)
    : handler_(handler), platform_(platform), token_(std::move(token)), limits_(limits) {}

InvokeServer::~InvokeServer() {
  stop();
}

Result<std::uint16_t> InvokeServer::start(std::uint16_t port) {
  UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!listener) return Error{errno_text(errno)};
  const int on = 1;
  ::setsockopt(listener.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  if (::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener.get(), 64) != 0) {
    return Error{errno_text(errno)};
  }
  socklen_t length = sizeof address;
  ::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length);
  UniqueFd stopper(::eventfd(0, EFD_CLOEXEC));
  if (!stopper) return Error{errno_text(errno)};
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
  using Clock = ConnectionReader::Clock;
  ConnectionReader reader(fd, stop_fd_.get(), Clock::now() + limits_.head_deadline);
  const std::optional<RequestHead> head = read_request_head(reader, limits_.max_body_bytes);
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

  HttpResponse response;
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
