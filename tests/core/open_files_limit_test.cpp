// The limit on open descriptors: the raise at start, and the allowed maximum of downloads (20 at
// once, 32 chunks each) under the usual soft limit of 1,024, in a child process.
#include "base/open_files_limit.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/fixture_server.h"
#include "support/sandbox.h"

extern char** environ;

namespace {

using dz::test::Reply;

TEST(OpenFilesLimit, RaiseTakesTheSoftLimitUpToTheHardOne) {
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  if (saved.rlim_max <= 1024 || saved.rlim_max == RLIM_INFINITY) {
    GTEST_SKIP() << "the hard limit leaves nothing to raise";
  }
  rlimit lowered = saved;
  lowered.rlim_cur = 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);

  const std::uint64_t raised = dz::raise_open_files_limit();
  rlimit now{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &now), 0);
  EXPECT_EQ(now.rlim_cur, saved.rlim_max);
  EXPECT_EQ(now.rlim_max, saved.rlim_max);
  EXPECT_EQ(raised, saved.rlim_max);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
}

// The child's lines as they come, read on a thread of its own.
class ChildLines {
 public:
  explicit ChildLines(int fd) : fd_(fd), reader_([this] { read_all(); }) {}
  ~ChildLines() {
    if (reader_.joinable()) reader_.join();
    ::close(fd_);
  }
  // Every line, once the child closed its output.
  std::vector<std::string> all() {
    reader_.join();
    return lines();
  }
  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  bool done() const {
    std::lock_guard lock(mutex_);
    return done_;
  }

 private:
  void read_all() {
    std::string pending;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fd_, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR)) {
      if (n < 0) continue;
      pending.append(buf, static_cast<std::size_t>(n));
      std::lock_guard lock(mutex_);
      for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
        lines_.push_back(pending.substr(0, end));
        pending.erase(0, end + 1);
      }
    }
    std::lock_guard lock(mutex_);
    done_ = true;
  }

  int fd_;
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
  bool done_ = false;
  std::thread reader_;
};

TEST(OpenFilesLimit, AllowedMaximumCompletesUnderTheUsualSoftLimit) {
  // The server holds 640 connections of its own: this process needs room for them.
  if (dz::raise_open_files_limit() < 4096) GTEST_SKIP() << "too few descriptors for the server";
  constexpr int kDownloads = 20;
  constexpr std::size_t kRequests = kDownloads * 32;
  for (const char* mode : {"keep", "raise"}) {
    dz::test::FixtureServer server;
    // Every chunk brings a little and then waits, so that all of them are open at once.
    for (int i = 0; i < kDownloads; ++i) {
      server.serve(
          "/f" + std::to_string(i),
          Reply{.pattern_size = 32 * 65'536, .stall_after = 1000, .stall_until_released = true});
    }
    dz::test::Sandbox box;
    const std::string data = box.path().string();
    const std::string url = server.url("");
    const std::string saves = (box.path() / "downloads").string();
    std::filesystem::create_directories(saves);

    int out[2];
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    char* argv[] = {const_cast<char*>(DZ_MANY_DOWNLOADS_CHILD),
                    const_cast<char*>(data.c_str()),
                    const_cast<char*>(url.c_str()),
                    const_cast<char*>(saves.c_str()),
                    const_cast<char*>(mode),
                    nullptr};
    pid_t child = 0;
    const int spawned =
        posix_spawn(&child, DZ_MANY_DOWNLOADS_CHILD, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ASSERT_EQ(spawned, 0) << mode;
    {
      ChildLines lines(out[0]);
      // Every chunk of every download asked for its range, or a download ended first (failed).
      auto ranged = [&] {
        std::size_t count = 0;
        for (const auto& request : server.requests()) count += request.range ? 1 : 0;
        return count;
      };
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
      while (ranged() < kRequests && lines.lines().empty() && !lines.done() &&
             std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      EXPECT_EQ(ranged(), kRequests) << mode;
      server.release();
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child) << mode;
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << mode << ": " << status;

      const std::vector<std::string> said = lines.all();
      ASSERT_EQ(said.size(), kDownloads + 1u) << mode;
      for (int i = 0; i < kDownloads; ++i) EXPECT_EQ(said[i], "Completed ") << mode;
      ASSERT_TRUE(said.back().starts_with("peak ")) << mode;
      // For the record: the most descriptors the child held at once.
      std::printf("%s: %s\n", mode, said.back().c_str());
    }
  }
}

}  // namespace
