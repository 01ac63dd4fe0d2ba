// dz-headless run as a child process for tests: its standard input, output and error are pipes,
// and its data directory lives under the given folder (XDG_DATA_HOME and HOME point there). The
// destructor kills a child that is still running and reaps it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace dz::test {

class HeadlessProcess {
 public:
  HeadlessProcess(const std::filesystem::path& home, std::vector<std::string> arguments = {});
  ~HeadlessProcess();
  HeadlessProcess(const HeadlessProcess&) = delete;
  HeadlessProcess& operator=(const HeadlessProcess&) = delete;

  void write_line(const std::string& line);
  void close_input();
  // The next line of standard output (without its line break); nullopt at its end or time-out.
  std::optional<std::string> read_line(
      std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // The next line of standard error, likewise.
  std::optional<std::string> read_error_line(
      std::chrono::milliseconds timeout = std::chrono::seconds(20));
  void send_signal(int signal);
  pid_t pid() const { return pid_; }
  // The exit code; nullopt when the child did not exit normally within the time-out.
  std::optional<int> wait(std::chrono::milliseconds timeout = std::chrono::seconds(20));

 private:
  std::optional<std::string> read_line_from(int fd, std::string& pending,
                                            std::chrono::milliseconds timeout);

  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  int error_ = -1;
  std::string output_pending_;
  std::string error_pending_;
  bool reaped_ = false;
};

}  // namespace dz::test
