// ProbeResult: what probing a URL learned, written as a command result. Only written.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace dz {

struct ProbeResult {
  std::string url;
  std::string filename;
  std::uint64_t total_bytes = 0;  // 0: the server stated no size
  bool supports_ranges = false;
  std::uint64_t suggested_chunks = 1;  // 1, 2, 4, 6 or 8
  std::optional<std::string> content_type;

  bool operator==(const ProbeResult&) const = default;
};

nlohmann::ordered_json to_json_value(const ProbeResult& result);

}  // namespace dz
