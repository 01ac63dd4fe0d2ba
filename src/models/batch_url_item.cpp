/*
 * Writes BatchUrlItem values as JSON objects keyed url, filename and valid, in that order, which
 * ordered_json keeps; a list becomes an array of such objects.
 */
#include "models/batch_url_item.h"

namespace dz {

nlohmann::ordered_json to_json_value(const BatchUrlItem& item) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["url"] = item.url;
  j["filename"] = item.filename;
  j["valid"] = item.valid;
  return j;
}

nlohmann::ordered_json to_json_value(const std::vector<BatchUrlItem>& items) {
  nlohmann::ordered_json j = nlohmann::ordered_json::array();
  for (const auto& item : items) j.push_back(to_json_value(item));
  return j;
}

}  // namespace dz
