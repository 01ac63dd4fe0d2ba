// The per-user folders the program needs, looked up the XDG way, here and nowhere else:
//
// - local application-data folder: $XDG_DATA_HOME when set to an absolute path, else
//   <home>/.local/share;
// - local state folder (the log file's): $XDG_STATE_HOME when set to an absolute path, else
//   <home>/.local/state;
// - Downloads folder: the XDG_DOWNLOAD_DIR entry of ${XDG_CONFIG_HOME:-<home>/.config}/
//   user-dirs.dirs (read as xdg-user-dirs writes it: "$HOME/..." or an absolute path), else
//   <home>/Downloads.
//
// <home> is $HOME when set to an absolute path, else the home folder of the user's account in the
// password database. "The system reports no such folder" (nullopt) means that none of these
// sources gives an absolute path; folders are not required to exist (they are created on use).
//
// The lookups are functions so that tests and the program can inject their own. Each call looks
// afresh; callable from any thread as long as nobody changes the environment meanwhile.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace dz {

using FolderLookup = std::function<std::optional<std::filesystem::path>()>;
// Value of an environment variable; nullopt when unset.
using EnvironmentLookup = std::function<std::optional<std::string>(const char* name)>;

struct KnownFolders {
  FolderLookup local_app_data;
  FolderLookup downloads;
  FolderLookup local_state;

  // From the process environment and the password database.
  static KnownFolders system();
  // From an injected environment and account home (both consulted on every call).
  static KnownFolders from_environment(EnvironmentLookup environment,
                                       std::function<std::optional<std::string>()> account_home);
  // Fixed answers, for tests and callers that resolved the folders themselves.
  static KnownFolders fixed(std::optional<std::filesystem::path> local_app_data,
                            std::optional<std::filesystem::path> downloads,
                            std::optional<std::filesystem::path> local_state = std::nullopt);
};

// The value of `key` in user-dirs.dirs text: the last well-formed line wins; "$HOME" or
// "$HOME/..." is resolved against `home` (skipped when there is none); backslash escapes a
// character; other relative values are skipped.
std::optional<std::filesystem::path> parse_user_dirs_entry(
    std::string_view text, std::string_view key, const std::optional<std::filesystem::path>& home);

}  // namespace dz
