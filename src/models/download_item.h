// DownloadItem: one download of the list, its JSON form, and the state-file text (the whole list
// as an indented JSON array). A plain value: copies are deep, so a copy taken under the download
// list's lock stays valid after the lock is released.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "models/chunk_info.h"
#include "models/download_status.h"
#include "models/result.h"

namespace dz {

struct DownloadItem {
  std::string id;  // random version-4 UUID, hyphenated lower case
  std::string url;
  std::string filename;
  std::string save_path;          // folder joined with filename
  std::uint64_t total_bytes = 0;  // 0: no size was learned
  std::uint64_t downloaded_bytes = 0;
  double speed_bps = 0.0;
  std::uint64_t eta_seconds = 0;
  DownloadStatus status = DownloadStatus::Queued;
  std::optional<std::string> error_message;
  std::uint64_t chunks_count = 0;
  bool supports_ranges = false;
  std::vector<ChunkInfo> chunks;
  std::optional<std::int64_t> scheduled_at;  // ms since the Unix epoch
  std::int64_t created_at = 0;               // ms since the Unix epoch
  std::optional<std::int64_t> completed_at;  // ms since the Unix epoch
  std::optional<std::string> checksum_sha256;
  std::optional<std::string> checksum_md5;

  bool operator==(const DownloadItem&) const = default;
};

nlohmann::ordered_json to_json_value(const DownloadItem& item);
nlohmann::ordered_json to_json_value(const std::vector<DownloadItem>& items);
// null when there is no item.
nlohmann::ordered_json to_json_value(const std::optional<DownloadItem>& item);

// Reads one item from a JSON value (object or 18-element array form).
ReadStep read_json_value(const nlohmann::ordered_json& value, DownloadItem& out);
Result<DownloadItem> read_download_item(const nlohmann::ordered_json& value);

// The state file: the whole list as an indented JSON array, no line break at the end.
std::string state_file_text(const std::vector<DownloadItem>& items);
// Reads the state file's text, which must hold one JSON array of items. Fails as a whole.
Result<std::vector<DownloadItem>> read_state_file(std::string_view text);

}  // namespace dz
