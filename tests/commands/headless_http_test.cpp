// dz-headless --http as a child process: the invoke protocol, who may drive it, and the resources
// it holds under load and when descriptors run out.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/unique_fd.h"
#include "headless_process.h"
#include "loopback_connect.h"
#include "support/sandbox.h"

namespace {

namespace fs = std::filesystem;
using dz::UniqueFd;
using dz::test::connect_to;
using dz::test::HeadlessProcess;
using namespace std::chrono_literals;

// dz-headless --http on a free port, with the port and the access token it announced.
struct HttpCore {
  explicit HttpCore(const fs::path& home) : process(home, {"--http", "0"}) {
    const auto banner = process.read_error_line();
    const std::string prefix = "dz-headless: listening on http://127.0.0.1:";
    if (!banner || !banner->starts_with(prefix)) {
      ADD_FAILURE() << "no banner: " << banner.value_or("(none)");
      return;
    }
    port = static_cast<std::uint16_t>(std::stoi(banner->substr(prefix.size())));
    token = process.read_line().value_or("");
  }

  // The headers the token holder sends.
  std::string good_headers() const {
    return "Host: 127.0.0.1:" + std::to_string(port) + "\r\nAuthorization: Bearer " + token +
           "\r\nContent-Type: application/json\r\n";
  }

  HeadlessProcess process;
  std::uint16_t port = 0;
  std::string token;
};

// Connections waiting to be accepted on the loopback listener at `port`, from /proc/net/tcp
// (for a listening socket its receive queue is its accept queue); nullopt without such a listener.
std::optional<long> listen_queue_length(std::uint16_t port) {
  std::ifstream table("/proc/net/tcp");
  char local[32];
  std::snprintf(local, sizeof local, "0100007F:%04X", port);
  std::string line;
  std::getline(table, line);  // the column names
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local_address, remote_address, state, queues;
    fields >> slot >> local_address >> remote_address >> state >> queues;
    if (local_address == local && state == "0A") {  // TCP_LISTEN
      return std::stol(queues.substr(queues.find(':') + 1), nullptr, 16);
    }
  }
  return std::nullopt;
}

// Sends `request` as it stands on a fresh connection; the whole response text.
std::string send_raw(std::uint16_t port, const std::string& request) {
  const UniqueFd fd = connect_to(port);
  if (!fd) return "(no connection)";
  (void)!::send(fd.get(), request.data(), request.size(), MSG_NOSIGNAL);
  std::string response;
  char buffer[4096];
  for (ssize_t got; (got = ::recv(fd.get(), buffer, sizeof buffer, 0)) > 0;) {
    response.append(buffer, static_cast<std::size_t>(got));
  }
  return response;
}

std::string request_text(const std::string& method, const std::string& target,
                         const std::string& headers, const std::string& body) {
  return method + " " + target + " HTTP/1.1\r\n" + headers +
         "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string post(const HttpCore& core, const std::string& target, const std::string& body,
                 const std::string& method = "POST") {
  return send_raw(core.port, request_text(method, target, core.good_headers(), body));
}

std::string status_line(const std::string& response) {
  return response.substr(0, response.find("\r\n"));
}

std::string body_of(const std::string& response) {
  const auto end = response.find("\r\n\r\n");
  return end == std::string::npos ? "" : response.substr(end + 4);
}

std::string nested_arrays(int levels) {
  return std::string(levels, '[') + std::string(levels, ']');
}

TEST(HeadlessHttp, AnswersInvokeOnLoopbackUntilTerminated) {
  dz::test::Sandbox home;
  HttpCore core(home.path());
  EXPECT_EQ(core.token.size(), 64u) << core.token;

  const std::string stats = post(core, "/invoke/get_global_stats", "");
  EXPECT_EQ(status_line(stats), "HTTP/1.1 200 OK");
  EXPECT_NE(stats.find("Content-Type: application/json"), std::string::npos);
  EXPECT_EQ(stats.find("Access-Control"), std::string::npos);
  EXPECT_EQ(body_of(stats),
            R"({"ok":true,"value":{"total_speed_bps":0.0,"active_downloads_count":0,)"
            R"("queued_downloads_count":0,"completed_downloads_count":0,)"
            R"("total_downloaded_bytes":0}})");
  EXPECT_EQ(body_of(post(core, "/invoke/get_download", R"({"id":"x"})")),
            R"({"ok":true,"value":null})");
  EXPECT_EQ(body_of(post(core, "/invoke/get_download", "{}")),
            R"({"ok":false,"error":"invalid args `id` for command `get_download`: missing )"
            R"(required key"})");
  // A proxy streaming the page's request sends the body in chunks.
  EXPECT_EQ(
      body_of(send_raw(core.port, "POST /invoke/get_download HTTP/1.1\r\n" + core.good_headers() +
                                      "Transfer-Encoding: chunked\r\n\r\n"
                                      "5\r\n{\"id\"\r\n6;ext=1\r\n:\"x\"}\n\r\n0\r\n\r\n")),
      R"({"ok":true,"value":null})");
  EXPECT_EQ(
      body_of(post(core, "/invoke/add_download", R"({"req":)" + nested_arrays(100'000) + "}")),
      R"({"ok":false,"error":"invalid args `req` for command `add_download`: nesting )"
      R"(deeper than 64 levels"})");
  EXPECT_EQ(body_of(post(core, "/invoke/nothing", "{}")),
            R"({"ok":false,"error":"command nothing not found"})");
  EXPECT_EQ(status_line(post(core, "/invoke/get_settings", "{\"id\":")),
            "HTTP/1.1 400 Bad Request");
  EXPECT_EQ(status_line(post(core, "/other", "{}")), "HTTP/1.1 404 Not Found");
  EXPECT_EQ(status_line(post(core, "/invoke/get_settings", "", "GET")),
            "HTTP/1.1 405 Method Not Allowed");

  core.process.send_signal(SIGTERM);
  EXPECT_EQ(core.process.wait(), 0);
}

TEST(HeadlessHttp, OnlyTheTokenHolderOnItsOwnOriginDrivesIt) {
  dz::test::Sandbox home;
  HttpCore core(home.path());
  const std::string port = std::to_string(core.port);
  const std::string host = "Host: 127.0.0.1:" + port + "\r\n";
  const std::string bearer = "Authorization: Bearer " + core.token + "\r\n";
  const std::string json_type = "Content-Type: application/json\r\n";
  struct Case {
    const char* name;
    std::string headers;
    std::string status;  // "" when the connection is closed without an answer
  };
  const Case refused[] = {
      {"no token", host + json_type, "401 Unauthorized"},
      {"a wrong token", host + "Authorization: Bearer " + std::string(64, '0') + "\r\n" + json_type,
       "401 Unauthorized"},
      {"the token cut short",
       host + "Authorization: Bearer " + core.token.substr(0, 63) + "\r\n" + json_type,
       "401 Unauthorized"},
      {"the token without its scheme", host + "Authorization: " + core.token + "\r\n" + json_type,
       "401 Unauthorized"},
      {"no host", bearer + json_type, "403 Forbidden"},
      {"a rebound name", "Host: attacker.example:" + port + "\r\n" + bearer + json_type,
       "403 Forbidden"},
      {"another port", "Host: 127.0.0.1:1\r\n" + bearer + json_type, "403 Forbidden"},
      {"a page of another origin", host + bearer + json_type + "Origin: http://127.0.0.1:1\r\n",
       "403 Forbidden"},
      {"an opaque origin", host + bearer + json_type + "Origin: null\r\n", "403 Forbidden"},
      {"a plain-text body", host + bearer + "Content-Type: text/plain\r\n",
       "415 Unsupported Media Type"},
      {"a form body", host + bearer + "Content-Type: application/x-www-form-urlencoded\r\n",
       "415 Unsupported Media Type"},
      {"no content type", host + bearer, "415 Unsupported Media Type"},
      {"two hosts", host + "Host: attacker.example\r\n" + bearer + json_type, ""},
  };
  const std::string add = R"({"req":{"url":"http://127.0.0.1:1/x","save_dir":)" +
                          nlohmann::json((home / "dl").string()).dump() + R"(,"start_now":false}})";
  for (const auto& c : refused) {
    const std::string response =
        send_raw(core.port, request_text("POST", "/invoke/add_download", c.headers, add));
    EXPECT_EQ(status_line(response), c.status.empty() ? "" : "HTTP/1.1 " + c.status) << c.name;
    EXPECT_EQ(response.find("Access-Control"), std::string::npos) << c.name;
  }
  const std::string preflight = send_raw(
      core.port, "OPTIONS /invoke/add_download HTTP/1.1\r\n" + host +
                     "Origin: http://127.0.0.1:1\r\nAccess-Control-Request-Method: POST\r\n\r\n");
  EXPECT_EQ(status_line(preflight), "HTTP/1.1 403 Forbidden");
  EXPECT_EQ(preflight.find("Access-Control"), std::string::npos);

  const Case accepted[] = {
      {"the page's own origin",
       host + bearer + json_type + "Origin: http://127.0.0.1:" + port + "\r\n", "200 OK"},
      {"localhost",
       "Host: localhost:" + port + "\r\n" + bearer + json_type +
           "Origin: http://localhost:" + port + "\r\n",
       "200 OK"},
      {"a scheme in small letters and a charset",
       host + "authorization: bearer " + core.token + "\r\n" +
           "Content-Type: application/json; charset=utf-8\r\n",
       "200 OK"},
  };
  for (const auto& c : accepted) {
    const std::string response = send_raw(
        core.port, request_text("POST", "/invoke/get_download", c.headers, R"({"id":"x"})"));
    EXPECT_EQ(status_line(response), "HTTP/1.1 " + c.status) << c.name;
    EXPECT_EQ(body_of(response), R"({"ok":true,"value":null})") << c.name;
  }
  EXPECT_EQ(body_of(post(core, "/invoke/get_all_downloads", "{}")), R"({"ok":true,"value":[]})")
      << "no refused request added a download";
}

// What the server process holds, from /proc.
struct Holdings {
  long mappings = 0;
  long descriptors = 0;
  long resident_kib = 0;
  long threads = 0;
};

Holdings holdings_of(pid_t pid) {
  const fs::path proc = "/proc/" + std::to_string(pid);
  Holdings h;
  std::ifstream maps(proc / "maps");
  for (std::string line; std::getline(maps, line);) ++h.mappings;
  std::error_code error;
  for (fs::directory_iterator it(proc / "fd", error), end; !error && it != end;
       it.increment(error)) {
    ++h.descriptors;
  }
  std::ifstream status(proc / "status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmRSS:")) h.resident_kib = std::stol(line.substr(6));
    if (line.starts_with("Threads:")) h.threads = std::stol(line.substr(8));
  }
  return h;
}

// Waits until the server's threads are down to `threads` (a connection thread ends a moment after
// its peer has read the answer), then answers what it holds; nullopt when they never get there.
std::optional<Holdings> settled_holdings(pid_t pid, long threads) {
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  for (;;) {
    const Holdings h = holdings_of(pid);
    if (h.threads <= threads) return h;
    if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
    std::this_thread::sleep_for(10ms);
  }
}

TEST(HeadlessHttp, FinishedConnectionsLeaveNothingBehind) {
  dz::test::Sandbox home;
  HttpCore core(home.path());
  const pid_t pid = core.process.pid();
  const long threads_at_rest = holdings_of(pid).threads;  // no connection yet
  auto serve = [&](int count) {
    for (int i = 0; i < count; ++i) {
      ASSERT_EQ(status_line(post(core, "/invoke/get_settings", "{}")), "HTTP/1.1 200 OK") << i;
    }
  };
  // Warming up lets the allocator make the arenas and caches that later threads reuse.
  serve(200);
  const std::optional<Holdings> before = settled_holdings(pid, threads_at_rest);
  ASSERT_TRUE(before) << "connection threads still running: " << holdings_of(pid).threads;
  serve(2000);
  const std::optional<Holdings> after = settled_holdings(pid, threads_at_rest);
  ASSERT_TRUE(after) << "connection threads still running: " << holdings_of(pid).threads;

  EXPECT_LE(after->descriptors, before->descriptors);
  // Each connection thread left unjoined would keep its stack and guard page mapped: 4000
  // mappings here. The allocator may add an arena (two mappings) when threads overlap.
  EXPECT_LT(after->mappings - before->mappings, 50) << before->mappings << " before";
  // A connection's request and answer that stayed allocated, or a stack left behind, would add
  // a few KiB each: 2000 connections would add several MiB.
  EXPECT_LT(after->resident_kib - before->resident_kib, 2 * 1024)
      << before->resident_kib << " KiB before";
}

TEST(HeadlessHttp, ConnectionsBeyondTheCapTakeNoThreadsAndEndTheOldestIdleOnes) {
  dz::test::Sandbox home;
  HttpCore core(home.path());
  const long threads_at_rest = holdings_of(core.process.pid()).threads;
  std::vector<UniqueFd> idle;  // connected, sending nothing
  for (int i = 0; i < 100; ++i) idle.push_back(connect_to(core.port));
  // The server takes connections up to its cap; each one beyond it makes the oldest connection
  // that has shown no token give way, so the last 64 are held and the others are ended.
  const auto ended = [&idle] {
    int count = 0;
    for (const auto& fd : idle) {
      char byte = 0;
      const ssize_t got = ::recv(fd.get(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
      if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) ++count;
    }
    return count;
  };
  // The server may end the oldest connection before it accepts the one that made it give way:
  // both the count and the empty accept queue are waited for.
  int gone = 0;
  std::optional<long> queued;
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (((gone = ended()) != 100 - 64 || (queued = listen_queue_length(core.port)) != 0) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(gone, 100 - 64);
  EXPECT_EQ(queued, 0);
  EXPECT_LE(holdings_of(core.process.pid()).threads, threads_at_rest + 64);

  idle.clear();
  EXPECT_EQ(status_line(post(core, "/invoke/get_settings", "{}")), "HTTP/1.1 200 OK");
}

// Lowers this process's descriptor limit while it lives; children started meanwhile keep it.
class DescriptorLimit {
 public:
  explicit DescriptorLimit(rlim_t soft) {
    ::getrlimit(RLIMIT_NOFILE, &saved_);
    rlimit lowered = saved_;
    lowered.rlim_cur = soft;
    ::setrlimit(RLIMIT_NOFILE, &lowered);
  }
  ~DescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
  DescriptorLimit(const DescriptorLimit&) = delete;
  DescriptorLimit& operator=(const DescriptorLimit&) = delete;

 private:
  rlimit saved_{};
};

// User plus system CPU time of a process, in clock ticks.
long cpu_ticks(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));  // after "pid (comm) "
  std::string field;
  long ticks = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i >= 14) ticks += std::stol(field);  // utime, stime
  }
  return ticks;
}

TEST(HeadlessHttp, RunningOutOfDescriptorsBacksOffAndRecovers) {
  dz::test::Sandbox home;
  std::optional<HttpCore> core;
  {
    // Standard streams, the listener and the stop event leave room for a few connections.
    DescriptorLimit limit(12);
    core.emplace(home.path());
  }
  // One request served first: the sanitizers' runtime checks a connection thread's type on
  // its first start and needs a descriptor of its own to do so, which it would not get below.
  ASSERT_EQ(status_line(post(*core, "/invoke/get_settings", "{}")), "HTTP/1.1 200 OK");
  std::vector<UniqueFd> idle;  // more than the server can take
  for (int i = 0; i < 20; ++i) idle.push_back(connect_to(core->port));
  std::this_thread::sleep_for(500ms);

  // Accepting fails with EMFILE while connections wait; retrying at once would spin a core.
  const long ticks_before = cpu_ticks(core->process.pid());
  std::this_thread::sleep_for(2s);
  const long busy_ms =
      (cpu_ticks(core->process.pid()) - ticks_before) * 1000 / ::sysconf(_SC_CLK_TCK);
  EXPECT_LT(busy_ms, 100) << "CPU time used in 2 s of waiting";

  idle.clear();  // frees the server's descriptors as its connections see the end
  std::string response;
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (status_line(response = post(*core, "/invoke/get_settings", "{}")) != "HTTP/1.1 200 OK" &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_EQ(status_line(response), "HTTP/1.1 200 OK");
}

}  // namespace
