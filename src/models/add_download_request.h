// AddDownloadRequest: the argument of adding a download, read from a command argument (object or
// 6-element array form). Only read, never written.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/json_reading.h"
#include "base/result.h"

namespace dz {

struct AddDownloadRequest {
  std::string url;
  std::optional<std::string> filename;        // absent or blank: the probed name
  std::optional<std::string> save_dir;        // absent or blank: default_save_dir
  std::optional<std::uint64_t> chunks_count;  // absent: default_chunks_count
  std::optional<bool> start_now;              // absent: auto_start
  std::optional<std::int64_t> scheduled_at;   // present: added as Scheduled

  bool operator==(const AddDownloadRequest&) const = default;
};

ReadStep read_json_value(const nlohmann::ordered_json& value, AddDownloadRequest& out);
Result<AddDownloadRequest> read_add_download_request(const nlohmann::ordered_json& value);
// A JSON array of requests (each in object or array form).
Result<std::vector<AddDownloadRequest>> read_add_download_requests(
    const nlohmann::ordered_json& value);

}  // namespace dz
