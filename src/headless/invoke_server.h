// The HTTP mode of dz-headless: a small HTTP/1.1 server on 127.0.0.1 that answers
//   POST /invoke/<cmd>   with the JSON arguments as the body (empty: {})
// with the command's envelope {"ok":true,"value":...} or {"ok":false,"error":"..."} as
// application/json: 200 for every answer of the command handler (an unknown command included),
// 404 for another path, 400 for a body that is not JSON, 405 for another method. One request per
// connection (the answer closes it). Commands are handed to the handler on the platform's UI
// thread; each connection waits on a thread of its own.
//
// start() and stop() from one thread; the handler and the platform must outlive the server.
#pragma once

#include <cstdint>
#include <list>
#include <mutex>
#include <thread>

#include "host/command_handler.h"
#include "host/host.h"
#include "models/result.h"

namespace dz {

class InvokeServer {
 public:
  InvokeServer(CommandHandler& handler, Host& platform);
  ~InvokeServer();  // stops
  InvokeServer(const InvokeServer&) = delete;
  InvokeServer& operator=(const InvokeServer&) = delete;

  // Listens on 127.0.0.1:port (0: any free port); the port it got, or the system's error.
  Result<std::uint16_t> start(std::uint16_t port);
  // Stops accepting, wakes and closes every connection and joins all threads.
  void stop();

 private:
  void accept_loop();
  void serve(int fd);

  CommandHandler& handler_;
  Host& platform_;
  int listen_fd_ = -1;
  int stop_fd_ = -1;  // eventfd: readable once stopping

  std::mutex mutex_;
  std::list<std::jthread> connections_;
  std::jthread acceptor_;
};

}  // namespace dz
