// The logging facility behind the core's log sink (base/log.h): records at or above the chosen
// level go to standard output and to the log file, one line each:
//
//   [2025-01-31T12:00:00.123Z][voderivevidi_zur::download_manager][WARN] Probe failed for ...
//
// The log file keeps under 40000 bytes: a record that would take a non-empty file past the limit
// first starts a new, empty file (the old one is deleted), which then receives the record. An
// existing file is continued at start-up. The file is its owner's alone (mode 0600, set again on
// a file an earlier version left readable by others); a path that is not a regular file gets no
// records. Failures of the file output are ignored.
// Logger::log may be called from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/log.h"

namespace dz {

// One record as a line, with its line break.
std::string format_log_line(std::chrono::system_clock::time_point when, std::string_view target,
                            LogLevel level, std::string_view message);

// The file with its size rule. Not synchronized: Logger serializes the writes.
class RotatingLogFile {
 public:
  static constexpr std::uintmax_t kDefaultLimit = 40000;

  explicit RotatingLogFile(std::filesystem::path path, std::uintmax_t limit = kDefaultLimit);
  ~RotatingLogFile();
  RotatingLogFile(const RotatingLogFile&) = delete;
  RotatingLogFile& operator=(const RotatingLogFile&) = delete;

  void write(std::string_view line);

 private:
  bool open();

  std::filesystem::path path_;
  std::uintmax_t limit_;
  std::FILE* file_ = nullptr;
  std::uintmax_t size_ = 0;
};

class Logger {
 public:
  // `file` absent: standard output only. `console` null: no console output (tests).
  Logger(LogLevel max_level, std::optional<std::filesystem::path> file,
         std::FILE* console = stdout);

  bool enabled(LogLevel level) const { return level <= max_level_; }
  void log(LogLevel level, std::string_view target, std::string_view message);

 private:
  LogLevel max_level_;
  std::FILE* console_;
  std::mutex mutex_;
  std::optional<RotatingLogFile> file_;
};

// Makes `logger` the core's log sink for the rest of the process.
void install_log_sink(std::shared_ptr<Logger> logger);

// DiroZadorira/DiroZadorira.log in the local state folder (KnownFolders::local_state); nothing
// without one.
std::optional<std::filesystem::path> default_log_file_path(
    const std::optional<std::filesystem::path>& local_state);

}  // namespace dz
