// BatchUrlItem: one parsed line of a URL list, written as a command result. Only written.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace dz {

struct BatchUrlItem {
  std::string url;
  std::string filename;  // the name proposed for the line
  bool valid = false;    // the URL begins with "http://" or "https://"

  bool operator==(const BatchUrlItem&) const = default;
};

nlohmann::ordered_json to_json_value(const BatchUrlItem& item);
nlohmann::ordered_json to_json_value(const std::vector<BatchUrlItem>& items);

}  // namespace dz
