/*
 * Formats log records as time-stamped lines and writes them to the console and to a size-capped
 * file. Logger drops records above its level and formats them outside its lock. Under the lock, it
 * writes each line to the console and passes it to RotatingLogFile. That class opens the file
 * lazily on each write, so it reopens after rotation without extra calls, and tracks the file's
 * size itself. install_log_sink wires a shared Logger into the core's sink.
 */
#include "app/logging.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

namespace dz {

std::string format_log_line(std::chrono::system_clock::time_point when, std::string_view target,
                            LogLevel level, std::string_view message) {
  using namespace std::chrono;
  const auto ms = duration_cast<milliseconds>(when.time_since_epoch()).count();
  // Floor division keeps times before the epoch correct: ms = -1 gives seconds = -1 and millis
  // 999, not a negative millisecond field; ms = 1500 gives 1 and 500.
  const std::time_t seconds = static_cast<std::time_t>(ms / 1000 - (ms % 1000 < 0 ? 1 : 0));
  const int millis = static_cast<int>(((ms % 1000) + 1000) % 1000);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, millis);
  std::string line;
  line.reserve(message.size() + target.size() + 48);
  line += '[';
  line += stamp;
  line += "][";
  line += target;
  line += "][";
  line += to_string(level);
  line += "] ";
  line += message;
  line += '\n';
  return line;
}

RotatingLogFile::RotatingLogFile(std::filesystem::path path, std::uintmax_t limit)
    : path_(std::move(path)), limit_(limit) {}

RotatingLogFile::~RotatingLogFile() {
  if (file_ != nullptr) std::fclose(file_);
}

bool RotatingLogFile::open() {
  if (file_ != nullptr) return true;
  std::error_code ec;
  // An error here is ignored; a missing folder shows up as the open below failing.
  std::filesystem::create_directories(path_.parent_path(), ec);
  // The records hold whole addresses, which may carry access tokens: the file is its owner's
  // alone, also when an earlier version left it readable by others.
  const int fd = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
      ((info.st_mode & 0777) != 0600 && ::fchmod(fd, 0600) != 0)) {
    ::close(fd);
    return false;
  }
  file_ = ::fdopen(fd, "ab");
  if (file_ == nullptr) {
    ::close(fd);
    return false;
  }
  // Counting starts from the existing file's length, so continued content counts toward the limit.
  size_ = static_cast<std::uintmax_t>(info.st_size);
  return true;
}

void RotatingLogFile::write(std::string_view line) {
  if (!open()) return;
  // Only a non-empty file rotates, so a line longer than the limit still lands in a fresh file.
  // With the limit 40000, a size of 39990 and a 20-byte line, the total of 40010 exceeds it: the
  // file is deleted, reopened empty and then takes the line.
  if (size_ > 0 && size_ + line.size() > limit_) {
    std::fclose(file_);
    file_ = nullptr;
    std::error_code ec;
    std::filesystem::remove(path_, ec);
    if (!open()) return;
  }
  const std::size_t written = std::fwrite(line.data(), 1, line.size(), file_);
  std::fflush(file_);
  size_ += written;
}

Logger::Logger(LogLevel max_level, std::optional<std::filesystem::path> file, std::FILE* console)
    : max_level_(max_level), console_(console) {
  if (file) file_.emplace(std::move(*file));
}

void Logger::log(LogLevel level, std::string_view target, std::string_view message) {
  // Filtering and formatting happen before the lock is taken, so only the output is serialized.
  if (!enabled(level)) return;
  const std::string line =
      format_log_line(std::chrono::system_clock::now(), target, level, message);
  std::lock_guard lock(mutex_);
  if (console_ != nullptr) {
    std::fwrite(line.data(), 1, line.size(), console_);
    std::fflush(console_);
  }
  if (file_) file_->write(line);
}

void install_log_sink(std::shared_ptr<Logger> logger) {
  set_log_sink([logger = std::move(logger)](const LogRecord& record) {
    logger->log(record.level, record.target, record.message);
  });
}

std::optional<std::filesystem::path> default_log_file_path(
    const std::optional<std::filesystem::path>& local_state) {
  if (!local_state) return std::nullopt;
  return *local_state / "DiroZadorira" / "DiroZadorira.log";
}

}  // namespace dz
