// The panic handler: the report written when the program meets a failure it cannot go on from.
//
// A panic is raised with dz::panic() (a Panic exception carrying its source location) or is any
// exception that nobody catches. Where it ends up decides what it ends: on the main thread the
// terminate handler reports it and the process exits with 101; a task runner that catches
// exceptions reports them with report_current_exception() (the layers below the program through
// base/task_panic.h) and ends only that task.
//
// Report text: "PANIC DETAILS:\n<message>\nLocation: <location>\n", where <location> is
// `Some(Location { file: "<path>", line: N, col: N })` or `None`. The text goes to standard error
// (with one more line break) and replaces panic.log in the data directory. Reports from several
// threads are written one after another, never interleaved. Any thread.
#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>

namespace dz {

struct PanicLocation {
  std::string file;
  std::uint32_t line = 0;
  std::uint32_t column = 0;
};

class Panic : public std::exception {
 public:
  Panic(std::string message, std::optional<PanicLocation> location)
      : message_(std::move(message)), location_(std::move(location)) {}
  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& message() const { return message_; }
  const std::optional<PanicLocation>& location() const { return location_; }

 private:
  std::string message_;
  std::optional<PanicLocation> location_;
};

[[noreturn]] void panic(std::string message,
                        std::source_location where = std::source_location::current());

std::string format_panic_text(std::string_view message,
                              const std::optional<PanicLocation>& location);

// The local application-data folder; panic.log goes to <it>/DiroZadorira, or to the current
// directory when it answers nothing.
using PanicFolderLookup = std::function<std::optional<std::filesystem::path>()>;

// Writes the report to standard error and panic.log. Errors while writing are ignored.
void report_panic(std::string_view message, const std::optional<PanicLocation>& location);

// Reports the exception being handled: a Panic with its location; another std::exception, a
// thrown text (const char* or std::string) with its text and no location; anything else as
// "Unknown panic payload".
void report_current_exception();

// report_current_exception() for a panic inside a task, which ends only that task: the reporter
// of base/task_panic.h. Never throws.
void record_task_panic() noexcept;

// Sets where panic.log goes.
void set_panic_folder_lookup(PanicFolderLookup local_app_data);

// Sets where panic.log goes, makes the terminate handler report and exit with 101, and records
// the panics inside tasks with record_task_panic().
void install_panic_handler(PanicFolderLookup local_app_data);

// Ends the process at once with `code`, after flushing standard output and error: no static
// destructor runs, so threads that are still working can't trip over torn-down globals.
[[noreturn]] void exit_process(int code);

}  // namespace dz
