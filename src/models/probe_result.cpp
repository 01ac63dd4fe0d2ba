/*
 * Writes ProbeResult as a JSON object whose keys follow the field order, which ordered_json keeps
 * as inserted.
 */
#include "models/probe_result.h"

namespace dz {

nlohmann::ordered_json to_json_value(const ProbeResult& result) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["url"] = result.url;
  j["filename"] = result.filename;
  j["total_bytes"] = result.total_bytes;
  j["supports_ranges"] = result.supports_ranges;
  j["suggested_chunks"] = result.suggested_chunks;
  // An unknown content type is written as null, so the key is present in every result.
  j["content_type"] = result.content_type ? nlohmann::ordered_json(*result.content_type)
                                          : nlohmann::ordered_json(nullptr);
  return j;
}

}  // namespace dz
