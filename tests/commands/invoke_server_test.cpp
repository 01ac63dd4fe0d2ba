// The headless HTTP server in this process, with small limits: peers that never finish a request
// cannot hold its slots or its memory.
#include "headless/invoke_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "base/unique_fd.h"
#include "fake_platform.h"
#include "loopback_connect.h"

namespace {

using dz::UniqueFd;
using dz::test::connect_to;
using namespace std::chrono_literals;

// Answers every command with its own name.
class EchoCommands final : public dz::CommandHandler {
 public:
  bool handle(dz::CommandCall& call) override {
    call.reply.resolve(call.name);
    return true;
  }
};

const std::string kToken(64, 'a');

struct Server {
  explicit Server(dz::InvokeServerLimits limits) : server(commands, platform, kToken, limits) {
    auto started = server.start(0);
    if (!started) {
      ADD_FAILURE() << started.error();
      return;
    }
    port = *started;
  }

  std::string head(const std::string& framing) const {
    return "POST /invoke/echo HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
           "\r\nAuthorization: Bearer " + kToken + "\r\nContent-Type: application/json\r\n" +
           framing + "\r\n";
  }

  EchoCommands commands;
  dz::test::FakePlatform platform;
  dz::InvokeServer server;
  std::uint16_t port = 0;
};

bool send_text(int fd, const std::string& text) {
  return ::send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
}

// Everything the server sends until it closes the connection.
std::string read_to_end(int fd) {
  std::string response;
  char buffer[4096];
  for (ssize_t got; (got = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) {
    response.append(buffer, static_cast<std::size_t>(got));
  }
  return response;
}

std::string status_line(const std::string& response) {
  return response.substr(0, response.find("\r\n"));
}

TEST(InvokeServer, PeersWithoutTheTokenGiveWayToTheTokenHolder) {
  Server server({.max_connections = 4, .head_deadline = 1h});
  std::vector<UniqueFd> stalled;  // each holds a slot with one byte of a head that never ends
  for (int i = 0; i < 4; ++i) {
    stalled.push_back(connect_to(server.port));
    ASSERT_TRUE(send_text(stalled.back().get(), "P"));
  }
  const UniqueFd owner = connect_to(server.port);
  ASSERT_TRUE(send_text(owner.get(), server.head("Content-Length: 2\r\n") + "{}"));
  EXPECT_EQ(status_line(read_to_end(owner.get())), "HTTP/1.1 200 OK");
  EXPECT_EQ(read_to_end(stalled.front().get()), "") << "the oldest stalled peer was ended";
}

TEST(InvokeServer, ARequestThatTricklesInIsCutAtItsDeadline) {
  Server server({.head_deadline = 300ms, .body_deadline = 300ms});
  struct Case {
    const char* name;
    std::string start;    // sent at once
    std::string trickle;  // then this, again and again
  };
  const Case cases[] = {
      {"the head", "POST /invoke/echo HTTP/1.1\r\n", "X-Slow: 1\r\n"},
      {"the body", server.head("Content-Length: 1000000\r\n"), " "},
  };
  for (const auto& c : cases) {
    const UniqueFd peer = connect_to(server.port);
    ASSERT_TRUE(send_text(peer.get(), c.start)) << c.name;
    // Long past the deadline unless the server ends the connection first.
    bool cut = false;
    for (int i = 0; i < 400 && !cut; ++i) {
      std::this_thread::sleep_for(50ms);
      cut = !send_text(peer.get(), c.trickle);
    }
    EXPECT_TRUE(cut) << c.name << ": still open after 20 s of trickling";
  }
}

TEST(InvokeServer, ABodyIsCappedAtItsLimitWithoutWrapping) {
  Server server({.max_body_bytes = 1024});
  // A JSON document of `size` bytes.
  const auto document = [](std::size_t size) {
    return "{\"a\":\"" + std::string(size - 8, 'x') + "\"}";
  };
  struct Case {
    const char* name;
    std::string framing_and_body;
    bool answered;
  };
  const std::string full = document(1024);
  const std::string over = document(1025);
  const Case cases[] = {
      {"length at the cap", "Content-Length: 1024\r\n\r\n" + full, true},
      {"length over the cap", "Content-Length: 1025\r\n\r\n" + over, false},
      {"chunks up to the cap",
       "Transfer-Encoding: chunked\r\n\r\n200\r\n" + full.substr(0, 512) + "\r\n200\r\n" +
           full.substr(512) + "\r\n0\r\n\r\n",
       true},
      {"chunks past the cap",
       "Transfer-Encoding: chunked\r\n\r\n200\r\n" + over.substr(0, 512) + "\r\n201\r\n" +
           over.substr(512) + "\r\n0\r\n\r\n",
       false},
  };
  for (const auto& c : cases) {
    std::string request = server.head("");
    request.resize(request.size() - 2);  // the framing ends the head
    const UniqueFd peer = connect_to(server.port);
    ASSERT_TRUE(send_text(peer.get(), request + c.framing_and_body)) << c.name;
    EXPECT_EQ(status_line(read_to_end(peer.get())), c.answered ? "HTTP/1.1 200 OK" : "") << c.name;
  }

  // A chunk size near 2^64 would wrap a sum of sizes back under the cap; the server must stop
  // reading at once instead of taking everything that follows.
  const UniqueFd peer = connect_to(server.port);
  std::string request = server.head("Transfer-Encoding: chunked\r\n");
  ASSERT_TRUE(send_text(peer.get(), request + "2\r\n{}\r\nfffffffffffffffe\r\n"));
  const std::string block(1 << 20, ' ');
  std::size_t taken = 0;
  while (taken < 256u << 20 && send_text(peer.get(), block)) taken += block.size();
  EXPECT_LT(taken, 64u << 20) << "bytes the server went on reading";
}

}  // namespace
