// QueueSettings: the user settings, their JSON form and the settings-file text. A plain value,
// guarded by the manager's settings lock while it is the current settings.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/json_reading.h"
#include "base/result.h"

namespace dz {

struct QueueSettings {
  std::uint64_t max_concurrent_downloads = 3;  // the settings clamp keeps it in 1..20
  std::uint64_t default_chunks_count = 8;      // the settings clamp keeps it in 1..32
  std::string default_save_dir;
  std::optional<std::uint64_t> speed_limit_kbps;  // KiB/s per download; absent or 0: no limit
  bool auto_start = true;
  bool show_completion_notification = true;
  bool play_completion_sound = true;  // a missing key reads as true

  bool operator==(const QueueSettings&) const = default;

  // The default settings. `downloads_dir` is the user's Downloads folder as the known-folder
  // lookup reports it; without one the current directory is used, and "." when that fails too.
  static QueueSettings make_default(const std::optional<std::filesystem::path>& downloads_dir);
};

nlohmann::ordered_json to_json_value(const QueueSettings& settings);

// Reads settings from a JSON value: an object, or an array of 6 or 7 fields in order.
ReadStep read_json_value(const nlohmann::ordered_json& value, QueueSettings& out);
Result<QueueSettings> read_queue_settings(const nlohmann::ordered_json& value);

// The settings file: one indented JSON object, no line break at the end.
std::string settings_file_text(const QueueSettings& settings);
Result<QueueSettings> read_settings_file(std::string_view text);

}  // namespace dz
