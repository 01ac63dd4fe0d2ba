// ChunkInfo: one byte-range segment of a download (with its ChunkStatus), and its JSON form.
// Plain value; guarded by the download list's lock while it sits in a DownloadItem there.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/json_reading.h"
#include "base/json_writer.h"
#include "base/result.h"

namespace dz {

enum class ChunkStatus { Pending, Downloading, Completed, Failed };

inline constexpr std::array<std::string_view, 4> kChunkStatusNames = {"Pending", "Downloading",
                                                                      "Completed", "Failed"};

inline std::string_view to_string(ChunkStatus status) {
  return kChunkStatusNames[static_cast<std::size_t>(status)];
}

struct ChunkInfo {
  std::uint64_t index = 0;         // from 0; messages number chunks from 1
  std::uint64_t start_byte = 0;    // inclusive
  std::uint64_t end_byte = 0;      // inclusive; 0..0 for the one chunk of an unknown size
  std::uint64_t current_byte = 0;  // next byte to fetch
  double speed_bps = 0.0;
  ChunkStatus status = ChunkStatus::Pending;

  bool operator==(const ChunkInfo&) const = default;
};

nlohmann::ordered_json to_json_value(ChunkStatus status);
nlohmann::ordered_json to_json_value(const ChunkInfo& chunk);
// The same form written straight into `out`.
void write_json(JsonWriter& out, const ChunkInfo& chunk);

ReadStep read_json_value(const nlohmann::ordered_json& value, ChunkStatus& out);
ReadStep read_json_value(const nlohmann::ordered_json& value, ChunkInfo& out);
Result<ChunkInfo> read_chunk_info(const nlohmann::ordered_json& value);

}  // namespace dz
