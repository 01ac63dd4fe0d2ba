// The core's logging facility: records with a level, a target and a message go to one
// replaceable sink. The application installs its sink (console and log file, its level filter)
// at start-up; until then records go to standard error. Tests install a sink to capture them.
//
// Thread-safety: log() and set_log_sink() may be called from any thread at any time; the sink is
// called on the logging thread, outside any lock of this facility, and must be thread-safe.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace dz {

enum class LogLevel { Error, Warn, Info, Debug, Trace };

struct LogRecord {
  LogLevel level;
  std::string_view target;  // the module that logged, e.g. kDownloadManagerLogTarget
  std::string_view message;
};

using LogSink = std::function<void(const LogRecord&)>;

inline constexpr std::string_view kDownloadManagerLogTarget = "voderivevidi_zur::download_manager";

// Replaces the sink and returns the previous one. An empty sink restores the default
// (standard error).
LogSink set_log_sink(LogSink sink);

void log(LogLevel level, std::string_view target, std::string_view message);

std::string_view to_string(LogLevel level);  // "ERROR", "WARN", "INFO", "DEBUG", "TRACE"

}  // namespace dz
