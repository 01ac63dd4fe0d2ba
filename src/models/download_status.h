// DownloadStatus: the state of one download, and its JSON form (the bare variant name).
#pragma once

#include <array>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/json_reading.h"

namespace dz {

enum class DownloadStatus { Queued, Downloading, Paused, Completed, Failed, Scheduled };

inline constexpr std::array<std::string_view, 6> kDownloadStatusNames = {
    "Queued", "Downloading", "Paused", "Completed", "Failed", "Scheduled"};

inline std::string_view to_string(DownloadStatus status) {
  return kDownloadStatusNames[static_cast<std::size_t>(status)];
}

inline nlohmann::ordered_json to_json_value(DownloadStatus status) {
  return std::string(to_string(status));
}

ReadStep read_json_value(const nlohmann::ordered_json& value, DownloadStatus& out);

}  // namespace dz
