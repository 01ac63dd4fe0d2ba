/*
 * Writes SystemInfo as a JSON object whose keys follow the field order, which ordered_json keeps
 * as inserted.
 */
#include "models/system_info.h"

namespace dz {

nlohmann::ordered_json to_json_value(const SystemInfo& info) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["cpu_cores"] = info.cpu_cores;
  j["recommended_max_downloads"] = info.recommended_max_downloads;
  j["recommended_chunks"] = info.recommended_chunks;
  j["cpu_reason"] = info.cpu_reason;
  j["chunks_reason"] = info.chunks_reason;
  j["os_name"] = info.os_name;
  return j;
}

}  // namespace dz
