// Load driver for dz-headless --http (see http_load_bench.sh): sends COUNT requests one after
// another, each on a fresh connection, and every EVERY requests prints what the server process
// holds: address space, resident memory, threads, open descriptors and memory mappings.
//
//   dz_http_load PORT TOKEN PID COUNT [EVERY] [COMMAND]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// Fields read from the status file stay -1 when their line is missing or the file cannot be read;
// the two counts start at 0, so a vanished process shows -1 for memory and threads and 0 for
// descriptors and mappings.
struct Holdings {
  long vm_size_kib = -1;
  long vm_rss_kib = -1;
  long threads = -1;
  long descriptors = 0;
  long mappings = 0;
};

// Finds the first "Name:" and lets atol skip the tab and spaces after the colon, so "VmRSS:\t
// 2048 kB" gives 2048; the unit is not read.
long status_field(const std::string& status, const std::string& name) {
  const auto at = status.find(name + ":");
  return at == std::string::npos ? -1 : std::atol(status.c_str() + at + name.size() + 1);
}

Holdings holdings_of(const std::string& pid) {
  Holdings h;
  std::ifstream status_file("/proc/" + pid + "/status");
  const std::string status((std::istreambuf_iterator<char>(status_file)),
                           std::istreambuf_iterator<char>());
  h.vm_size_kib = status_field(status, "VmSize");
  h.vm_rss_kib = status_field(status, "VmRSS");
  h.threads = status_field(status, "Threads");
  std::error_code error;
  // The error_code overloads end the count quietly instead of throwing when the process or its fd
  // directory is gone or unreadable.
  for (std::filesystem::directory_iterator it("/proc/" + pid + "/fd", error), end;
       !error && it != end; it.increment(error)) {
    ++h.descriptors;
  }
  std::ifstream maps("/proc/" + pid + "/maps");
  // Each line of the maps file is one mapping.
  for (std::string line; std::getline(maps, line);) ++h.mappings;
  return h;
}

// One request on a fresh connection; true when a 200 answer came back whole.
bool request_once(std::uint16_t port, const std::string& request) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  // MSG_NOSIGNAL makes a send to a closed peer fail with an error rather than raise SIGPIPE and
  // end the driver; a short send counts as a failure.
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
                static_cast<ssize_t>(request.size());
  std::string response;
  char buffer[4096];
  // Reads until the server closes the connection (recv returns 0) or an error; a server that kept
  // the connection open would block here.
  for (ssize_t got; ok && (got = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) {
    response.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  // Only the status line is checked, not the body.
  return ok && response.starts_with("HTTP/1.1 200 ");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fputs("usage: dz_http_load PORT TOKEN PID COUNT [EVERY] [COMMAND]\n", stderr);
    return 2;
  }
  const auto port = static_cast<std::uint16_t>(std::atoi(argv[1]));
  const std::string token = argv[2];
  const std::string pid = argv[3];
  const long count = std::atol(argv[4]);
  // With the default of 100000, runs shorter than that report only at the start and at the end.
  const long every = argc > 5 ? std::atol(argv[5]) : 100'000;
  const std::string command = argc > 6 ? argv[6] : "get_global_stats";
  // The body "{}" is exactly the 2 bytes that Content-Length announces.
  const std::string request = "POST /invoke/" + command +
                              " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                              "\r\nAuthorization: Bearer " + token +
                              "\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}";

  std::printf("%10s %8s %9s %10s %9s %8s %6s %8s\n", "requests", "failed", "req/s", "VmSize KiB",
              "RSS KiB", "threads", "fds", "mappings");
  auto report = [&](long done, long failed, double seconds) {
    const Holdings h = holdings_of(pid);
    std::printf("%10ld %8ld %9.0f %10ld %9ld %8ld %6ld %8ld\n", done, failed,
                seconds > 0 ? done / seconds : 0.0, h.vm_size_kib, h.vm_rss_kib, h.threads,
                h.descriptors, h.mappings);
    std::fflush(stdout);
  };
  const auto start = std::chrono::steady_clock::now();
  long failed = 0;
  // A baseline before any request, with the rate shown as 0.
  report(0, 0, 0);
  for (long done = 1; done <= count; ++done) {
    if (!request_once(port, request)) ++failed;
    // The last request always reports too: COUNT 250 with EVERY 100 reports after 100, 200 and
    // 250.
    if (done % every == 0 || done == count) {
      report(done, failed,
             std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
      // The server's /proc entry is checked only at these report points.
      if (!std::filesystem::exists("/proc/" + pid)) {
        std::fputs("the server is gone\n", stderr);
        return 1;
      }
    }
  }
  return failed == 0 ? 0 : 1;
}
