/*
 * Turns an uncaught exception or a dz::panic call into a fixed-format report on standard error and
 * in panic.log. install_panic_handler stores the folder lookup, registers record_task_panic with
 * the task layer and installs on_terminate. Both paths go through report_current_exception, which
 * sorts the exception by kind. They then reach report_panic, which writes under one process-wide
 * mutex.
 */
#include "app/panic.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>

#include "base/task_panic.h"
#include "store/private_folder.h"

namespace dz {

namespace {

std::mutex& report_mutex() {
  static auto* m = new std::mutex;  // never destroyed: reports may come during exit
  return *m;
}

PanicFolderLookup& folder_lookup() {
  // Leaked like the mutex, and guarded by report_mutex both when it is set and when it is read for
  // a report.
  static auto* lookup = new PanicFolderLookup;
  return *lookup;
}

std::string debug_quoted(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    // Only backslash and double quote are escaped: a\b"c becomes "a\\b\"c".
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

std::filesystem::path panic_log_path() {
  std::optional<std::filesystem::path> base;
  // This runs with report_mutex held, from report_panic. An empty lookup, or one that answers
  // nothing, sends the log to the current directory.
  if (const auto& lookup = folder_lookup()) base = lookup();
  if (!base) return "panic.log";
  create_private_folder(*base / "DiroZadorira");  // an error shows when the log is written
  return *base / "DiroZadorira" / "panic.log";
}

[[noreturn]] void on_terminate() {
  report_current_exception();
  exit_process(101);
}

}  // namespace

void panic(std::string message, std::source_location where) {
  throw Panic(std::move(message), PanicLocation{where.file_name(), where.line(), where.column()});
}

std::string format_panic_text(std::string_view message,
                              const std::optional<PanicLocation>& location) {
  std::string text = "PANIC DETAILS:\n";
  text += message;
  text += "\nLocation: ";
  if (location) {
    text += "Some(Location { file: " + debug_quoted(location->file) +
            ", line: " + std::to_string(location->line) +
            ", col: " + std::to_string(location->column) + " })";
  } else {
    text += "None";
  }
  text += '\n';
  return text;
}

void report_panic(std::string_view message, const std::optional<PanicLocation>& location) {
  const std::string text = format_panic_text(message, location);
  std::lock_guard lock(report_mutex());
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
  // Truncating mode makes each report replace the previous one; if the open fails, the write does
  // nothing.
  std::ofstream log(panic_log_path(), std::ios::binary | std::ios::trunc);
  log.write(text.data(), static_cast<std::streamsize>(text.size()));
}

void report_current_exception() {
  const std::exception_ptr current = std::current_exception();
  // With no exception in flight, as when terminate is called directly, the report uses the
  // unknown-payload text.
  if (!current) {
    report_panic("Unknown panic payload", std::nullopt);
    return;
  }
  try {
    std::rethrow_exception(current);
  } catch (const Panic& p) {
    report_panic(p.message(), p.location());
  } catch (const std::exception& e) {
    report_panic(e.what(), std::nullopt);
  } catch (const char* text) {
    report_panic(text != nullptr ? text : "Unknown panic payload", std::nullopt);
  } catch (const std::string& text) {
    report_panic(text, std::nullopt);
  } catch (...) {
    report_panic("Unknown panic payload", std::nullopt);
  }
}

void record_task_panic() noexcept {
  try {
    report_current_exception();
  } catch (...) {
    // Out of memory for the report: the task ends all the same.
  }
}

void set_panic_folder_lookup(PanicFolderLookup local_app_data) {
  std::lock_guard lock(report_mutex());
  folder_lookup() = std::move(local_app_data);
}

void install_panic_handler(PanicFolderLookup local_app_data) {
  set_panic_folder_lookup(std::move(local_app_data));
  set_task_panic_reporter(&record_task_panic);
  std::set_terminate(&on_terminate);
}

void exit_process(int code) {
  std::fflush(stdout);
  std::fflush(stderr);
  // _Exit runs no atexit handlers or static destructors, so the buffered output is flushed first.
  std::_Exit(code);
}

}  // namespace dz
