/*
 * Starts the headless program as a child through posix_spawn, with its standard input, output and
 * error on pipes and its HOME, XDG_DATA_HOME and XDG_CONFIG_HOME pointed into a given folder. A
 * test can then write request lines, read output and error lines with deadlines, signal the child
 * and wait for its exit code. The constructor keeps the parent's pipe ends in input_, output_ and
 * error_. read_line and read_error_line share read_line_from, which keeps bytes past the last line
 * break in a per-stream pending buffer between calls. wait sets reaped_ once waitpid collects the
 * child, so the destructor kills and reaps only a child not yet collected.
 */
#include "headless_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

extern char** environ;

namespace dz::test {

HeadlessProcess::HeadlessProcess(const std::filesystem::path& home,
                                 std::vector<std::string> arguments) {
  int in[2], out[2], err[2];
  // O_CLOEXEC keeps all six pipe ends out of the child after exec. The dup2 copies on 0, 1 and 2
  // do not carry the flag, so those are the only ones the child keeps.
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);

  std::vector<std::string> env_text;
  // Copies the parent's environment minus the three variables set below, so the child gets exactly
  // one entry for each.
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry(*e);
    if (entry.starts_with("XDG_DATA_HOME=") || entry.starts_with("HOME=") ||
        entry.starts_with("XDG_CONFIG_HOME=")) {
      continue;
    }
    env_text.push_back(entry);
  }
  // For a home of /tmp/x this gives XDG_DATA_HOME=/tmp/x/data, HOME=/tmp/x and
  // XDG_CONFIG_HOME=/tmp/x/config.
  env_text.push_back("XDG_DATA_HOME=" + (home / "data").string());
  env_text.push_back("HOME=" + home.string());
  env_text.push_back("XDG_CONFIG_HOME=" + (home / "config").string());
  std::vector<char*> env;
  // env points into env_text's strings, so env_text must stay unchanged until posix_spawn has run.
  for (auto& e : env_text) env.push_back(e.data());
  env.push_back(nullptr);

  std::string program = DZ_HEADLESS;
  // argv[0] is the program path. arguments is taken by value so that its strings can be handed out
  // as non-const char*.
  std::vector<char*> argv = {program.data()};
  for (auto& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);

  // posix_spawn does not search PATH, so program must be a usable path.
  const int rc = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  // The child's ends were closed just above. Reads therefore see end of file once the child exits,
  // and closing input_ gives the child end of file.
  input_ = in[1];
  output_ = out[0];
  error_ = err[0];
  if (rc != 0) throw std::runtime_error("cannot start " + program);
}

HeadlessProcess::~HeadlessProcess() {
  // Only a child that wait has not collected is killed and reaped. This leaves no zombie and never
  // signals a pid that was already reaped.
  if (!reaped_ && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  close_input();
  ::close(output_);
  ::close(error_);
}

// write may take only part of the text, so the loop resumes after the bytes written. For example,
// an 11-byte line written as 4 then 7.
void HeadlessProcess::write_line(const std::string& line) {
  std::string text = line + "\n";
  const char* data = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    const ssize_t written = ::write(input_, data, left);
    if (written <= 0) throw std::runtime_error("dz-headless closed its input");
    data += written;
    left -= static_cast<std::size_t>(written);
  }
}

void HeadlessProcess::close_input() {
  // Safe to call again, and the destructor does so, because input_ is reset to -1.
  if (input_ >= 0) ::close(input_);
  input_ = -1;
}

// A complete line already buffered is returned without touching fd. Otherwise the call polls for
// the time still left and appends up to 4096 bytes per read. For example, with pending "a\nb" it
// returns "a" and leaves "b".
std::optional<std::string> HeadlessProcess::read_line_from(int fd, std::string& pending,
                                                           std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (const auto end = pending.find('\n'); end != std::string::npos) {
      std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      return line;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // The time left is recomputed each turn, so the whole call is bounded by timeout, not each
    // poll on its own.
    if (left.count() <= 0) return std::nullopt;
    pollfd p{fd, POLLIN, 0};
    // A poll time-out or failure goes back to the deadline check above, which ends the loop.
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[4096];
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    // End of file or a read error gives nullopt. Any unterminated tail stays in pending and is not
    // returned.
    if (got <= 0) return std::nullopt;
    pending.append(buffer, static_cast<std::size_t>(got));
  }
}

std::optional<std::string> HeadlessProcess::read_line(std::chrono::milliseconds timeout) {
  return read_line_from(output_, output_pending_, timeout);
}

std::optional<std::string> HeadlessProcess::read_error_line(std::chrono::milliseconds timeout) {
  return read_line_from(error_, error_pending_, timeout);
}

void HeadlessProcess::send_signal(int signal) {
  ::kill(pid_, signal);
}

// Checks with WNOHANG every 10 ms until the child is collected or the deadline passes.
std::optional<int> HeadlessProcess::wait(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      reaped_ = true;
      // A child ended by a signal, for example SIGKILL through send_signal, is marked reaped but
      // gives nullopt.
      if (WIFEXITED(status)) return WEXITSTATUS(status);
      return std::nullopt;
    }
    if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace dz::test
