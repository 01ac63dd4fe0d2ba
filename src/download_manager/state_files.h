// Loading the two files of the data directory at start-up (used by DownloadManager::with_paths).
// A file that is missing, unreadable or not valid UTF-8 is passed over silently; one that does
// not parse is reported on standard error as "[DiroZadorira] ..." and copied aside to
// "<name>.json.bak". Blocking; start-up thread only.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "download_manager/known_folders.h"
#include "models/download_item.h"
#include "models/queue_settings.h"

namespace dz {

// The whole file as text; nullopt when it cannot be read or is not valid UTF-8.
std::optional<std::string> read_text_file(const std::filesystem::path& path);

// The path with its extension replaced by "json.bak" (settings.json gives settings.json.bak).
std::filesystem::path backup_path_for(const std::filesystem::path& path);

// The defaults, or the file's settings after the settings clamp.
QueueSettings load_settings_file(const std::filesystem::path& settings_path,
                                 const KnownFolders& folders);

// The file's downloads after the load-time repair, in file order; empty when there are none.
std::vector<DownloadItem> load_state_file(const std::filesystem::path& state_path);

}  // namespace dz
