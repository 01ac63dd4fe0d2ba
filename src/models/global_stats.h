// GlobalStats: totals over the download list, written as a command result. Only written.
#pragma once

#include <cstdint>

#include <nlohmann/json.hpp>

namespace dz {

struct GlobalStats {
  double total_speed_bps = 0.0;                 // sum over Downloading items
  std::uint64_t active_downloads_count = 0;     // Downloading
  std::uint64_t queued_downloads_count = 0;     // Queued and Scheduled
  std::uint64_t completed_downloads_count = 0;  // Completed
  std::uint64_t total_downloaded_bytes = 0;     // sum over all items

  bool operator==(const GlobalStats&) const = default;
};

nlohmann::ordered_json to_json_value(const GlobalStats& stats);

}  // namespace dz
