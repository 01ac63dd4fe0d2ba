/*
 * Turns an environment lookup and an account-home lookup into the three folder lookups, each a
 * lambda that keeps copies of both and asks them again on every call. The data and state folders
 * share one shape, built by base_folder. The Downloads lookup first resolves the home and config
 * folders, then reads user-dirs.dirs and hands its text to parse_user_dirs_entry, and falls back
 * to the home folder. system() wires in the real environment and the password database; fixed()
 * ignores both and returns set answers.
 */
#include "store/known_folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "base/ascii.h"

namespace dz {
namespace {

namespace fs = std::filesystem;

std::optional<fs::path> absolute_or_none(const std::optional<std::string>& value) {
  // Only a value starting with '/' counts, so an empty or relative HOME (such as "~/x") falls
  // through to the next source.
  if (!value || value->empty() || value->front() != '/') return std::nullopt;
  return fs::path(*value);
}

std::optional<fs::path> find_home(const EnvironmentLookup& environment,
                                  const std::function<std::optional<std::string>()>& account) {
  if (auto home = absolute_or_none(environment("HOME"))) return home;
  // A null account function counts as no answer rather than being called.
  return absolute_or_none(account ? account() : std::nullopt);
}

// $`variable` when it is an absolute path, else `under_home` in <home>.
FolderLookup base_folder(EnvironmentLookup environment,
                         std::function<std::optional<std::string>()> account_home,
                         const char* variable, fs::path under_home) {
  return [environment = std::move(environment), account_home = std::move(account_home), variable,
          under_home = std::move(under_home)]() -> std::optional<fs::path> {
    if (auto folder = absolute_or_none(environment(variable))) return folder;
    // With XDG_DATA_HOME unset and HOME=/home/u, this gives /home/u/.local/share.
    if (auto home = find_home(environment, account_home)) return *home / under_home;
    return std::nullopt;
  };
}

std::optional<std::string> process_environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::optional<std::string> password_database_home() {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // When sysconf reports no positive size, a 16384-byte buffer is used.
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  // A zero return with a null `found` means no entry for this user; that case, an error and a null
  // pw_dir all give nullopt. Whether the folder is absolute is checked later, by find_home.
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
      found->pw_dir == nullptr) {
    return std::nullopt;
  }
  return std::string(found->pw_dir);
}

std::optional<std::string> read_small_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  // Reads the whole file. A missing or unreadable file gives nullopt, while an empty file gives
  // empty text.
  text << in.rdbuf();
  return text.str();
}

}  // namespace

std::optional<fs::path> parse_user_dirs_entry(std::string_view text, std::string_view key,
                                              const std::optional<fs::path>& home) {
  std::optional<fs::path> result;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // A last line with no newline is still handled, and the loop then ends.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);

    line = ascii::trim_leading_blanks(line);
    // This is a prefix test, so a longer key such as XDG_DOWNLOAD_DIRX passes here but fails the
    // '=' test below.
    if (!line.starts_with(key)) continue;
    line = ascii::trim_leading_blanks(line.substr(key.size()));
    if (!line.starts_with('=')) continue;
    line = ascii::trim_leading_blanks(line.substr(1));
    if (!line.starts_with('"')) continue;
    line.remove_prefix(1);

    bool relative = false;
    // "$HOME/Downloads" leaves "Downloads", which becomes <home>/Downloads. A bare "$HOME" leaves
    // an empty value, which becomes <home> itself.
    if (line.starts_with("$HOME/") || line.starts_with("$HOME\"")) {
      line.remove_prefix(5);
      if (line.starts_with('/')) line.remove_prefix(1);
      relative = true;
    } else if (!line.starts_with('/')) {
      continue;
    }
    std::string value;
    // The value ends at the first unescaped quote or at the line's end, so a missing closing quote
    // is accepted. A backslash that ends the line is kept as is.
    while (!line.empty() && line.front() != '"') {
      if (line.front() == '\\' && line.size() > 1) line.remove_prefix(1);
      value.push_back(line.front());
      line.remove_prefix(1);
    }
    if (relative) {
      // Skipping keeps whatever an earlier line gave.
      if (!home) continue;
      result = value.empty() ? *home : *home / value;
    } else {
      result = fs::path(value);
    }
  }
  return result;
}

// Each lambda holds its own copies of both lookups, so the result does not depend on the
// arguments' lifetime.
KnownFolders KnownFolders::from_environment(
    EnvironmentLookup environment, std::function<std::optional<std::string>()> account_home) {
  KnownFolders folders;
  folders.local_app_data =
      base_folder(environment, account_home, "XDG_DATA_HOME", fs::path(".local") / "share");
  folders.local_state =
      base_folder(environment, account_home, "XDG_STATE_HOME", fs::path(".local") / "state");
  folders.downloads = [environment, account_home]() -> std::optional<fs::path> {
    const auto home = find_home(environment, account_home);
    std::optional<fs::path> config = absolute_or_none(environment("XDG_CONFIG_HOME"));
    if (!config && home) config = *home / ".config";
    if (config) {
      // The file is read again on every call, so edits show up on the next lookup.
      if (auto text = read_small_file(*config / "user-dirs.dirs")) {
        if (auto dir = parse_user_dirs_entry(*text, "XDG_DOWNLOAD_DIR", home)) return dir;
      }
    }
    // Reached when there is no config folder, no readable file, or no usable entry.
    if (home) return *home / "Downloads";
    return std::nullopt;
  };
  return folders;
}

KnownFolders KnownFolders::system() {
  return from_environment(process_environment, password_database_home);
}

KnownFolders KnownFolders::fixed(std::optional<fs::path> local_app_data,
                                 std::optional<fs::path> downloads,
                                 std::optional<fs::path> local_state) {
  KnownFolders folders;
  // Each call returns a copy of the captured value.
  folders.local_app_data = [local_app_data] { return local_app_data; };
  folders.downloads = [downloads] { return downloads; };
  folders.local_state = [local_state] { return local_state; };
  return folders;
}

}  // namespace dz
