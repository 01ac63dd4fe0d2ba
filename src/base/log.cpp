/*
 * Keeps the current sink in a shared pointer guarded by one mutex. set_log_sink swaps that
 * pointer, and log copies it under the lock and calls it only after the lock is released, so a
 * sink may itself log or replace the sink.
 */
#include "base/log.h"

#include <cstdio>
#include <memory>
#include <mutex>
#include <utility>

namespace dz {

namespace {

std::mutex g_sink_mutex;
std::shared_ptr<const LogSink> g_sink;  // null: standard error

}  // namespace

LogSink set_log_sink(LogSink sink) {
  // An empty std::function becomes a null pointer, which log() treats as the standard-error
  // default.
  auto next = sink ? std::make_shared<const LogSink>(std::move(sink)) : nullptr;
  std::lock_guard lock(g_sink_mutex);
  std::shared_ptr<const LogSink> previous = std::exchange(g_sink, std::move(next));
  return previous ? *previous : LogSink();
}

void log(LogLevel level, std::string_view target, std::string_view message) {
  std::shared_ptr<const LogSink> sink;
  {
    std::lock_guard lock(g_sink_mutex);
    // The copy keeps the sink alive even if another thread replaces it while it runs.
    sink = g_sink;
  }
  if (sink) {
    (*sink)(LogRecord{level, target, message});
    return;
  }
  const std::string line = "[" + std::string(to_string(level)) + " " + std::string(target) + "] " +
                           std::string(message) + "\n";
  std::fputs(line.c_str(), stderr);
}

std::string_view to_string(LogLevel level) {
  switch (level) {
    case LogLevel::Error:
      return "ERROR";
    case LogLevel::Warn:
      return "WARN";
    case LogLevel::Info:
      return "INFO";
    case LogLevel::Debug:
      return "DEBUG";
    case LogLevel::Trace:
      return "TRACE";
  }
  return "INFO";
}

}  // namespace dz
