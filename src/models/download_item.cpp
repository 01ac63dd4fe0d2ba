#include "models/download_item.h"

#include "models/json_text.h"

namespace dz {

ReadStep read_json_value(const nlohmann::ordered_json& value, std::vector<ChunkInfo>& out);

namespace {

using Item = DownloadItem;

const std::array<FieldSpec<Item>, 18> kItemFields = {
    required_field("id", &Item::id),
    required_field("url", &Item::url),
    required_field("filename", &Item::filename),
    required_field("save_path", &Item::save_path),
    required_field("total_bytes", &Item::total_bytes),
    required_field("downloaded_bytes", &Item::downloaded_bytes),
    required_field("speed_bps", &Item::speed_bps),
    required_field("eta_seconds", &Item::eta_seconds),
    required_field("status", &Item::status),
    optional_field("error_message", &Item::error_message),
    required_field("chunks_count", &Item::chunks_count),
    required_field("supports_ranges", &Item::supports_ranges),
    required_field("chunks", &Item::chunks),
    optional_field("scheduled_at", &Item::scheduled_at),
    required_field("created_at", &Item::created_at),
    optional_field("completed_at", &Item::completed_at),
    optional_field("checksum_sha256", &Item::checksum_sha256),
    optional_field("checksum_md5", &Item::checksum_md5),
};

template <typename T>
nlohmann::ordered_json optional_value(const std::optional<T>& value) {
  if (!value) return nullptr;
  return *value;
}

}  // namespace

ReadStep read_json_value(const nlohmann::ordered_json& value, std::vector<ChunkInfo>& out) {
  return read_json_list(value, out);
}

nlohmann::ordered_json to_json_value(const DownloadItem& item) {
  nlohmann::ordered_json chunks = nlohmann::ordered_json::array();
  for (const auto& chunk : item.chunks) chunks.push_back(to_json_value(chunk));

  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["id"] = item.id;
  j["url"] = item.url;
  j["filename"] = item.filename;
  j["save_path"] = item.save_path;
  j["total_bytes"] = item.total_bytes;
  j["downloaded_bytes"] = item.downloaded_bytes;
  j["speed_bps"] = item.speed_bps;
  j["eta_seconds"] = item.eta_seconds;
  j["status"] = to_json_value(item.status);
  j["error_message"] = optional_value(item.error_message);
  j["chunks_count"] = item.chunks_count;
  j["supports_ranges"] = item.supports_ranges;
  j["chunks"] = std::move(chunks);
  j["scheduled_at"] = optional_value(item.scheduled_at);
  j["created_at"] = item.created_at;
  j["completed_at"] = optional_value(item.completed_at);
  j["checksum_sha256"] = optional_value(item.checksum_sha256);
  j["checksum_md5"] = optional_value(item.checksum_md5);
  return j;
}

nlohmann::ordered_json to_json_value(const std::vector<DownloadItem>& items) {
  nlohmann::ordered_json j = nlohmann::ordered_json::array();
  for (const auto& item : items) j.push_back(to_json_value(item));
  return j;
}

nlohmann::ordered_json to_json_value(const std::optional<DownloadItem>& item) {
  if (!item) return nullptr;
  return to_json_value(*item);
}

ReadStep read_json_value(const nlohmann::ordered_json& value, DownloadItem& out) {
  return read_record<Item>(value, kItemFields, kItemFields.size(), "a DownloadItem", out);
}

Result<DownloadItem> read_download_item(const nlohmann::ordered_json& value) {
  DownloadItem item;
  auto step = read_json_value(value, item);
  return finish_read(std::move(step), std::move(item));
}

std::string state_file_text(const std::vector<DownloadItem>& items) {
  return to_indented_text(to_json_value(items));
}

Result<std::vector<DownloadItem>> read_state_file(std::string_view text) {
  auto document = parse_json_document(text);
  if (!document) return Error{document.error()};
  std::vector<DownloadItem> items;
  auto step = read_json_list(*document, items);
  return finish_read(std::move(step), std::move(items));
}

}  // namespace dz
