// SystemInfo: hints about the machine for the settings dialog, written as a command result. Only
// written.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace dz {

struct SystemInfo {
  std::uint64_t cpu_cores = 0;
  std::uint64_t recommended_max_downloads = 0;
  std::uint64_t recommended_chunks = 0;
  std::string cpu_reason;
  std::string chunks_reason;
  std::string os_name;

  bool operator==(const SystemInfo&) const = default;
};

nlohmann::ordered_json to_json_value(const SystemInfo& info);

}  // namespace dz
