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

// Copies the file that did not parse to its .json.bak and tells where its content is kept: the
// copy, or the file itself when the copy failed (the defaults are used either way; the file then
// stays until a save replaces it, and a folder where the copy fails rarely takes a save).
void set_aside(const fs::path& path, std::string_view what, const std::string& fault,
               FileTrouble trouble, std::vector<FileTroubleReport>* reports) {
  std::error_code copied;
  const fs::path backup = backup_path_for(path);
  fs::copy_file(path, backup, fs::copy_options::overwrite_existing, copied);
  const fs::path kept_at = copied ? path : backup;
  std::string message = "Failed to parse " + std::string(what) + " " + path.string() + ": " + fault;
  message += copied ? "; it could not be copied aside: " + copied.message()
                    : "; it was copied to " + backup.string();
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
  UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file) return std::nullopt;
  // Read straight into a string of the file's size (growing it block by block copied a long
  // state file over and over); reading goes on past that size in case the file grew meanwhile.
  struct stat info {};
  std::size_t expected = 0;
  if (::fstat(file.get(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
    expected = static_cast<std::size_t>(info.st_size);
  }
  std::string text(expected + 1, '\0');
  std::size_t filled = 0;
  for (;;) {
    if (filled == text.size()) text.resize(text.size() * 2);
    const ssize_t got = ::read(file.get(), text.data() + filled, text.size() - filled);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;  // e.g. a folder
    }
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  text.resize(filled);
  return text;
}

fs::path backup_path_for(const fs::path& path) {
  fs::path backup = path;
  backup.replace_extension("json.bak");
  return backup;
}

QueueSettings load_settings_file(const fs::path& settings_path, const KnownFolders& folders,
                                 std::vector<FileTroubleReport>* set_aside_files) {
  QueueSettings settings = QueueSettings::make_default(folders.downloads());
  const auto text = read_text_file(settings_path);
  if (!text) return settings;
  const auto fault = utf8_fault(*text);
  auto parsed = fault ? Result<QueueSettings>(Error{*fault}) : read_settings_file(*text);
  if (!parsed) {
    report_on_stderr("[DiroZadorira] Failed to parse settings file: " + parsed.error() + "\n");
    set_aside(settings_path, "settings file", parsed.error(), FileTrouble::SettingsSetAside,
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
// anything else (no file, an empty one, one the fast reader declines). The saves replace the file
// by a rename and never write into it, so the mapping sees one unchanging file.
std::optional<std::vector<DownloadItem>> read_mapped_state_file(const fs::path& path) {
  UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat info {};
  if (!file || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0) {
    return std::nullopt;
  }
  const auto length = static_cast<std::size_t>(info.st_size);
  void* address = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE | MAP_POPULATE, file.get(), 0);
  if (address == MAP_FAILED) return std::nullopt;
  const std::unique_ptr<void, Unmap> mapping(address, Unmap{length});
  return read_state_file_direct(std::string_view(static_cast<const char*>(address), length));
}

}  // namespace

std::vector<DownloadItem> load_state_file(const fs::path& state_path,
                                          std::vector<FileTroubleReport>* set_aside_files) {
  // The fast reader checks the UTF-8 of the strings itself and takes nothing but ASCII outside
  // them; what it declines gets the full checks and their messages.
  auto direct = read_mapped_state_file(state_path);
  if (!direct) {
    const auto text = read_text_file(state_path);
    if (!text) return {};
    const auto fault = utf8_fault(*text);
    auto parsed =
        fault ? Result<std::vector<DownloadItem>>(Error{*fault}) : read_state_file_tree(*text);
    if (!parsed) {
      report_on_stderr("[DiroZadorira] Failed to parse downloads state file: " + parsed.error() +
                       "\n");
      set_aside(state_path, "downloads state file", parsed.error(), FileTrouble::ListSetAside,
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
