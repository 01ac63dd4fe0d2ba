#include "store/state_files.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <system_error>

#include "base/log.h"
#include "base/unicode.h"
#include "base/unique_fd.h"
#include "store/atomic_write.h"
#include "store/data_file.h"
#include "store/load_repair.h"
#include "store/settings_clamp.h"
#include "store/state_file_reader.h"

namespace dz {
namespace {

namespace fs = std::filesystem;

void report_on_stderr(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

// Copies the file that did not parse to its .json.bak (written like the files themselves, so the
// copy is the user's alone too) and tells where its content is kept: the copy, or the file itself
// when the copy failed (the defaults are used either way; the file then stays until a save
// replaces it, and a folder where the copy fails rarely takes a save).
void set_aside(const fs::path& path, std::string_view what, const std::string& fault,
               std::string_view text, FileTrouble trouble,
               std::vector<FileTroubleReport>* reports) {
  const fs::path backup = backup_path_for(path);
  const Status copied = atomic_write(backup, text);
  const fs::path kept_at = copied ? backup : path;
  std::string message = "Failed to parse " + std::string(what) + " " + path.string() + ": " + fault;
  message += copied ? "; it was copied to " + backup.string()
                    : "; it could not be copied aside: " + copied.error();
  log(LogLevel::Warn, kDownloadManagerLogTarget, message);
  if (reports != nullptr) reports->push_back({trouble, kept_at.string()});
}

// A file that is not read at all (no regular file, or too large) is moved to its .json.bak: a
// copy could not be made or would be huge, and the next save would replace what is left at the
// path. Told like a file that does not parse.
void move_aside(const fs::path& path, std::string_view what, const std::string& refusal,
                FileTrouble trouble, std::vector<FileTroubleReport>* reports) {
  const fs::path backup = backup_path_for(path);
  std::error_code moved;
  fs::rename(path, backup, moved);
  const fs::path kept_at = moved ? path : backup;
  std::string message =
      "Failed to read " + std::string(what) + " " + path.string() + ": " + refusal;
  message += moved ? "; it could not be moved aside: " + moved.message()
                   : "; it was moved to " + backup.string();
  log(LogLevel::Warn, kDownloadManagerLogTarget, message);
  if (reports != nullptr) reports->push_back({trouble, kept_at.string()});
}

// Text that is not UTF-8 fails like a syntax error, so it is reported and copied aside instead of
// being dropped silently and then replaced by the next save.
std::optional<std::string> utf8_fault(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const auto decoded = unicode::decode(text, pos);
    if (!decoded.valid) return "invalid UTF-8 at byte " + std::to_string(pos);
    pos += decoded.length;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> read_text_file(const fs::path& path) {
  return read_data_file(path).text;
}

fs::path backup_path_for(const fs::path& path) {
  fs::path backup = path;
  backup.replace_extension("json.bak");
  return backup;
}

QueueSettings load_settings_file(const fs::path& settings_path, const KnownFolders& folders,
                                 std::vector<FileTroubleReport>* set_aside_files) {
  QueueSettings settings = QueueSettings::make_default(folders.downloads());
  const DataFileText read = read_data_file(settings_path);
  if (!read.refusal.empty()) {
    report_on_stderr("[DiroZadorira] Failed to parse settings file: " + read.refusal + "\n");
    move_aside(settings_path, "settings file", read.refusal, FileTrouble::SettingsSetAside,
               set_aside_files);
    return settings;
  }
  if (!read.text) return settings;
  const std::string& text = *read.text;
  const auto fault = utf8_fault(text);
  auto parsed = fault ? Result<QueueSettings>(Error{*fault}) : read_settings_file(text);
  if (!parsed) {
    report_on_stderr("[DiroZadorira] Failed to parse settings file: " + parsed.error() + "\n");
    set_aside(settings_path, "settings file", parsed.error(), text, FileTrouble::SettingsSetAside,
              set_aside_files);
    return settings;
  }
  return clamp_settings(std::move(*parsed), folders.downloads());
}

namespace {

struct Unmap {
  std::size_t length;
  void operator()(void* address) const { ::munmap(address, length); }
};

// The items of a state file in the writer's own form, read from the file mapped into memory:
// copying a long file into a buffer first, page by page, cost more than reading it. nullopt for
// anything else (an empty file, one the fast reader declines). The saves replace the file by a
// rename and never write into it, so the mapping sees one unchanging file.
std::optional<std::vector<DownloadItem>> read_mapped_state_file(const OpenedDataFile& opened) {
  if (opened.size == 0) return std::nullopt;
  void* address =
      ::mmap(nullptr, opened.size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, opened.file.get(), 0);
  if (address == MAP_FAILED) return std::nullopt;
  const std::unique_ptr<void, Unmap> mapping(address, Unmap{opened.size});
  return read_state_file_direct(std::string_view(static_cast<const char*>(address), opened.size));
}

}  // namespace

std::vector<DownloadItem> load_state_file(const fs::path& state_path,
                                          std::vector<FileTroubleReport>* set_aside_files) {
  // The fast reader checks the UTF-8 of the strings itself and takes nothing but ASCII outside
  // them; what it declines gets the full checks and their messages.
  // One open serves both readers, so both read the same file.
  const OpenedDataFile opened = open_data_file(state_path);
  auto direct = opened.file ? read_mapped_state_file(opened) : std::nullopt;
  if (!direct) {
    const DataFileText read = read_opened_data_file(opened);
    if (!read.refusal.empty()) {
      report_on_stderr("[DiroZadorira] Failed to parse downloads state file: " + read.refusal +
                       "\n");
      move_aside(state_path, "downloads state file", read.refusal, FileTrouble::ListSetAside,
                 set_aside_files);
      return {};
    }
    if (!read.text) return {};
    const std::string& text = *read.text;
    const auto fault = utf8_fault(text);
    auto parsed =
        fault ? Result<std::vector<DownloadItem>>(Error{*fault}) : read_state_file_tree(text);
    if (!parsed) {
      report_on_stderr("[DiroZadorira] Failed to parse downloads state file: " + parsed.error() +
                       "\n");
      set_aside(state_path, "downloads state file", parsed.error(), text, FileTrouble::ListSetAside,
                set_aside_files);
      return {};
    }
    direct = std::move(*parsed);
  }
  std::vector<DownloadItem> items = std::move(*direct);
  for (auto& item : items) repair_loaded_item(item);
  return items;
}

}  // namespace dz
