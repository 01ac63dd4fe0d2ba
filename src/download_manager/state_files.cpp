/*
 * Reads the settings file and the downloads state file at start-up, and writes the settings file.
 * Each load reads the whole file, rejects text that is not UTF-8, then parses it. A failure of
 * either check is reported on standard error and the file is copied aside, and the caller gets
 * defaults or an empty list. Parsed settings pass through the clamp, and parsed downloads are
 * repaired one by one. save_settings serialises the settings given by read_settings, writes them
 * atomically, and only logs any failure.
 */
#include "download_manager/state_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "base/log.h"
#include "base/unicode.h"
#include "base/unique_fd.h"
#include "download_manager/atomic_write.h"
#include "download_manager/download_manager.h"
#include "download_manager/load_repair.h"
#include "download_manager/settings_clamp.h"

namespace dz {
namespace {

namespace fs = std::filesystem;

void report_on_stderr(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

// A failed copy leaves nothing to do: the defaults are used either way.
void copy_aside(const fs::path& path) {
  std::error_code ignored;
  // overwrite_existing lets a later broken file replace an earlier backup; the error_code overload
  // keeps copy_file from throwing.
  fs::copy_file(path, backup_path_for(path), fs::copy_options::overwrite_existing, ignored);
}

// Text that is not UTF-8 fails like a syntax error, so it is reported and copied aside instead of
// being dropped silently and then replaced by the next save.
std::optional<std::string> utf8_fault(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const auto decoded = unicode::decode(text, pos);
    // pos is where the bad sequence starts, so a fault in the sixth byte reads "invalid UTF-8 at
    // byte 5".
    if (!decoded.valid) return "invalid UTF-8 at byte " + std::to_string(pos);
    pos += decoded.length;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> read_text_file(const fs::path& path) {
  // O_CLOEXEC keeps the descriptor out of any program started while the file is open.
  UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file) return std::nullopt;
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
    if (got < 0) {
      // A read cut short by a signal is retried, not taken as a failure.
      if (errno == EINTR) continue;
      return std::nullopt;  // e.g. a folder
    }
    // A read of zero bytes is the end of the file.
    if (got == 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  return text;
}

fs::path backup_path_for(const fs::path& path) {
  fs::path backup = path;
  // "state.json" becomes "state.json.bak"; replace_extension adds the dot itself.
  backup.replace_extension("json.bak");
  return backup;
}

QueueSettings load_settings_file(const fs::path& settings_path, const KnownFolders& folders) {
  QueueSettings settings = QueueSettings::make_default(folders.downloads());
  const auto text = read_text_file(settings_path);
  // A missing or unreadable file gives the defaults with no report.
  if (!text) return settings;
  const auto fault = utf8_fault(*text);
  // A UTF-8 fault is wrapped as an Error so it takes the same report-and-copy path as a parse
  // failure.
  auto parsed = fault ? Result<QueueSettings>(Error{*fault}) : read_settings_file(*text);
  if (!parsed) {
    report_on_stderr("[DiroZadorira] Failed to parse settings file: " + parsed.error() + "\n");
    copy_aside(settings_path);
    return settings;
  }
  return clamp_settings(std::move(*parsed), folders.downloads());
}

std::vector<DownloadItem> load_state_file(const fs::path& state_path) {
  const auto text = read_text_file(state_path);
  // No readable file means no downloads, silently.
  if (!text) return {};
  const auto fault = utf8_fault(*text);
  auto parsed = fault ? Result<std::vector<DownloadItem>>(Error{*fault}) : read_state_file(*text);
  if (!parsed) {
    report_on_stderr("[DiroZadorira] Failed to parse downloads state file: " + parsed.error() +
                     "\n");
    copy_aside(state_path);
    return {};
  }
  std::vector<DownloadItem> items = std::move(*parsed);
  for (auto& item : items) repair_loaded_item(item);
  return items;
}

namespace {

// Callers never see a save fail (the list in memory stays authoritative), but the log does.
void warn_unsaved(std::string_view what, const std::string& reason) {
  log(LogLevel::Warn, kDownloadManagerLogTarget,
      "Failed to save " + std::string(what) + ": " + reason);
}

}  // namespace

void DownloadManager::save_settings() {
  // The text is made and written inside read_settings' callback, from the settings that callback
  // is given.
  read_settings([this](const QueueSettings& settings) {
    try {
      if (auto saved = atomic_write(settings_path_, settings_file_text(settings)); !saved) {
        warn_unsaved("settings", saved.error());
      }
    } catch (const std::exception& fault) {
      warn_unsaved("settings", fault.what());
    } catch (...) {
      warn_unsaved("settings", "unknown error");
    }
  });
}

}  // namespace dz
