/*
 * Converts ChunkInfo and ChunkStatus to and from JSON. Two writers produce the same keys in the
 * same order: to_json_value builds an ordered_json tree, and write_json streams straight into a
 * JsonWriter, so a change to one must be made in the other too. Reading hands a table of six
 * required fields to read_record, and the status is read by its name.
 */
#include "models/chunk_info.h"

namespace dz {
namespace {

const std::array<RecordField<ChunkInfo>, 6> kChunkFields = {
    required_field("index", &ChunkInfo::index),
    required_field("start_byte", &ChunkInfo::start_byte),
    required_field("end_byte", &ChunkInfo::end_byte),
    required_field("current_byte", &ChunkInfo::current_byte),
    required_field("speed_bps", &ChunkInfo::speed_bps),
    required_field("status", &ChunkInfo::status),
};

}  // namespace

nlohmann::ordered_json to_json_value(ChunkStatus status) {
  return std::string(to_string(status));
}

nlohmann::ordered_json to_json_value(const ChunkInfo& chunk) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["index"] = chunk.index;
  j["start_byte"] = chunk.start_byte;
  j["end_byte"] = chunk.end_byte;
  j["current_byte"] = chunk.current_byte;
  j["speed_bps"] = json_number(chunk.speed_bps);
  j["status"] = to_json_value(chunk.status);
  return j;
}

void write_json(JsonWriter& out, const ChunkInfo& chunk) {
  out.begin_object();
  out.member("index", chunk.index);
  out.member("start_byte", chunk.start_byte);
  out.member("end_byte", chunk.end_byte);
  out.member("current_byte", chunk.current_byte);
  out.member("speed_bps", chunk.speed_bps);
  out.member("status", to_string(chunk.status));
  out.end_object();
}

ReadStep read_json_value(const nlohmann::ordered_json& value, ChunkStatus& out) {
  std::size_t index = 0;
  if (auto failure = read_variant_index(value, kChunkStatusNames, index)) return failure;
  // The position found in kChunkStatusNames becomes the enumerator, so that array must list the
  // names in the enum's order.
  out = static_cast<ChunkStatus>(index);
  return std::nullopt;
}

ReadStep read_json_value(const nlohmann::ordered_json& value, ChunkInfo& out) {
  return read_record<ChunkInfo>(value, kChunkFields, kChunkFields.size(), "a ChunkInfo", out);
}

Result<ChunkInfo> read_chunk_info(const nlohmann::ordered_json& value) {
  ChunkInfo chunk;
  auto step = read_json_value(value, chunk);
  return finish_read(std::move(step), std::move(chunk));
}

}  // namespace dz
