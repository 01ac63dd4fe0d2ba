/*
 * Writes GlobalStats as a JSON object; ordered_json keeps the keys in the order they are set here.
 */
#include "models/global_stats.h"

#include "base/json_writer.h"

namespace dz {

nlohmann::ordered_json to_json_value(const GlobalStats& stats) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  // Only the double speed goes through json_number; the counters are written as plain integers.
  j["total_speed_bps"] = json_number(stats.total_speed_bps);
  j["active_downloads_count"] = stats.active_downloads_count;
  j["queued_downloads_count"] = stats.queued_downloads_count;
  j["completed_downloads_count"] = stats.completed_downloads_count;
  j["total_downloaded_bytes"] = stats.total_downloaded_bytes;
  return j;
}

}  // namespace dz
