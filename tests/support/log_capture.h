// Captures the core's log records while it lives (replacing the sink, restoring it at the end).
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "base/log.h"

namespace dz::test {

class LogCapture {
 public:
  struct Record {
    LogLevel level;
    std::string target;
    std::string message;
  };

  LogCapture() {
    previous_ = set_log_sink([this](const LogRecord& r) {
      std::lock_guard lock(mutex_);
      records_.push_back({r.level, std::string(r.target), std::string(r.message)});
    });
  }
  ~LogCapture() { set_log_sink(std::move(previous_)); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<Record> records() {
    std::lock_guard lock(mutex_);
    return records_;
  }

 private:
  LogSink previous_;
  std::mutex mutex_;
  std::vector<Record> records_;
};

}  // namespace dz::test
