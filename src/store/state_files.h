// Loading the two files of the data directory at start-up (used by DownloadManager::with_paths).
// A file that is missing or unreadable (a folder, no permission) is passed over silently; one that
// does not parse (text that is not valid UTF-8 included) is reported on standard error as
// "[DiroZadorira] ..." and copied aside to "<name>.json.bak"; that is also logged and, when
// `set_aside` is given, added to it for the user. One that is not read at all because it is no
// regular file or too large (store/data_file.h) is told the same way and moved to its .json.bak.
// Blocking; start-up thread only.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "models/download_item.h"
#include "models/queue_settings.h"
#include "store/file_troubles.h"
#include "store/known_folders.h"

namespace dz {

// The whole file's bytes; nullopt when it cannot be read (missing, a folder, no permission) or is
// not read (no regular file, too large: see store/data_file.h).
std::optional<std::string> read_text_file(const std::filesystem::path& path);

// The path with its extension replaced by "json.bak" (settings.json gives settings.json.bak).
std::filesystem::path backup_path_for(const std::filesystem::path& path);

// The defaults, or the file's settings after the settings clamp.
QueueSettings load_settings_file(const std::filesystem::path& settings_path,
                                 const KnownFolders& folders,
                                 std::vector<FileTroubleReport>* set_aside = nullptr);

// The file's downloads after the load-time repair, in file order; empty when there are none.
std::vector<DownloadItem> load_state_file(const std::filesystem::path& state_path,
                                          std::vector<FileTroubleReport>* set_aside = nullptr);

}  // namespace dz
