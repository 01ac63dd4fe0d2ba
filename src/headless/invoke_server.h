// The HTTP mode of dz-headless: a small HTTP/1.1 server on 127.0.0.1 that answers
//   POST /invoke/<cmd>   with the JSON arguments as the body (empty: {})
// with the command's envelope {"ok":true,"value":...} or {"ok":false,"error":"..."} as
// application/json. One request per connection (the answer closes it). Commands are handed to
// the handler on the platform's UI thread.
//
// Only the holder of the access token drives it (headless/access_policy.h); a refused request
// gets its 401, 403, 404, 405 or 415 answer before its body is read. Other answers: 200 for every
// answer of the command handler (an unknown command included), 400 for a body that is not JSON.
// Reading and writing HTTP is headless/http_connection.h's.
//
// Resources are bounded: at most `max_connections` connections are served at once, each on a
// thread of its own that is joined once it ends; further connections wait in the listen backlog.
// A request's head must arrive whole within `head_deadline` of its connection being taken and its
// body (at most `max_body_bytes`) within `body_deadline` after that, however slowly the bytes
// trickle in. When every slot is taken and another connection waits, the oldest connection that
// has not yet shown the token gives way to it, so peers that never finish a request cannot keep
// the token holder out. When accepting fails for want of descriptors or memory, the acceptor waits
// (doubling from `min_backoff` to `max_backoff`) instead of retrying at once.
//
// start() and stop() from one thread; the handler and the platform must outlive the server.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <list>
#include <mutex>
#include <string>
#include <thread>

#include "base/result.h"
#include "base/unique_fd.h"
#include "host/command_handler.h"
#include "host/host.h"

namespace dz {

struct InvokeServerLimits {
  std::size_t max_connections = 64;
  std::chrono::milliseconds head_deadline{10'000};
  std::chrono::milliseconds body_deadline{60'000};
  std::size_t max_body_bytes = 64 * 1024 * 1024;
  std::chrono::milliseconds min_backoff{100};
  std::chrono::milliseconds max_backoff{1000};
};

class InvokeServer {
 public:
  InvokeServer(CommandHandler& handler, Host& platform, std::string token,
               InvokeServerLimits limits = {});
  ~InvokeServer();  // stops
  InvokeServer(const InvokeServer&) = delete;
  InvokeServer& operator=(const InvokeServer&) = delete;

  // Listens on 127.0.0.1:port (0: any free port); the port it got, or the system's error.
  Result<std::uint16_t> start(std::uint16_t port);
  // Stops accepting, wakes and closes every connection and joins all threads.
  void stop();

 private:
  struct Connection {
    std::jthread thread;
    // Under mutex_. The thread closes its socket under the lock, so `fd` names it until `done`.
    int fd = -1;
    bool authorised = false;  // its request carried the token
    bool evicted = false;
    bool done = false;  // set as the thread's last act
  };

  void accept_loop();
  // Sleeps for `wait` unless the server stops first; false when it stops.
  bool pause_unless_stopped(std::chrono::milliseconds wait) const;
  // Makes room for a waiting connection: ends the oldest one that has not shown the token.
  void evict_oldest_unauthorised_locked();
  void serve(int fd, Connection& self);

  CommandHandler& handler_;
  Host& platform_;
  const std::string token_;
  const InvokeServerLimits limits_;
  std::uint16_t port_ = 0;
  UniqueFd listen_fd_;
  UniqueFd stop_fd_;  // eventfd: readable once stopping

  std::mutex mutex_;
  std::condition_variable slot_freed_;
  std::list<Connection> connections_;
  std::size_t active_ = 0;  // connections not yet done
  bool stopping_ = false;
  std::jthread acceptor_;
};

}  // namespace dz
