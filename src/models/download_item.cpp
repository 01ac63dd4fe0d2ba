#include "models/download_item.h"

#include "base/json_text.h"
#include "base/json_writer.h"
#include "store/state_file_reader.h"

namespace dz {

ReadStep read_json_value(const nlohmann::ordered_json& value, std::vector<ChunkInfo>& out);

namespace {

using Item = DownloadItem;

const std::array<RecordField<Item>, 18> kItemFields = {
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

constexpr std::string_view kFileCreatedKey = "file_created";
constexpr std::string_view kFileIdentityKey = "file_identity";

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
  j["speed_bps"] = json_number(item.speed_bps);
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
  DownloadItem item;
  if (auto failure =
          read_record<Item>(value, kItemFields, kItemFields.size(), "a DownloadItem", item)) {
    return failure;
  }
  const std::string key(kFileCreatedKey);
  if (value.is_object() && value.contains(key)) {
    if (auto failure = read_json_value(value.at(key), item.file_created)) {
      return inside(key, std::move(*failure));
    }
  } else {
    item.file_created = started_before(item);
  }
  const std::string identity_key(kFileIdentityKey);
  if (value.is_object() && value.contains(identity_key)) {
    std::string text;
    if (auto failure = read_json_value(value.at(identity_key), text)) {
      return inside(identity_key, std::move(*failure));
    }
    item.file_identity = file_identity_from_text(text);
  }
  out = std::move(item);
  return std::nullopt;
}

Result<DownloadItem> read_download_item(const nlohmann::ordered_json& value) {
  DownloadItem item;
  auto step = read_json_value(value, item);
  return finish_read(std::move(step), std::move(item));
}

void write_json(JsonWriter& out, const DownloadItem& item, bool with_file_created) {
  out.begin_object();
  out.member("id", item.id);
  out.member("url", item.url);
  out.member("filename", item.filename);
  out.member("save_path", item.save_path);
  out.member("total_bytes", item.total_bytes);
  out.member("downloaded_bytes", item.downloaded_bytes);
  out.member("speed_bps", item.speed_bps);
  out.member("eta_seconds", item.eta_seconds);
  out.member("status", to_string(item.status));
  out.member("error_message", item.error_message);
  out.member("chunks_count", item.chunks_count);
  out.member("supports_ranges", item.supports_ranges);
  out.key("chunks");
  out.begin_array();
  for (const auto& chunk : item.chunks) write_json(out, chunk);
  out.end_array();
  out.member("scheduled_at", item.scheduled_at);
  out.member("created_at", item.created_at);
  out.member("completed_at", item.completed_at);
  out.member("checksum_sha256", item.checksum_sha256);
  out.member("checksum_md5", item.checksum_md5);
  if (with_file_created) {
    out.member(kFileCreatedKey, item.file_created);
    if (item.file_identity) out.member(kFileIdentityKey, to_text(*item.file_identity));
  }
  out.end_object();
}

std::string downloads_json_text(const std::vector<DownloadItem>& items) {
  JsonWriter out(JsonWriter::Layout::Compact);
  out.begin_array();
  for (const auto& item : items) write_json(out, item, false);
  out.end_array();
  return out.take();
}

std::string download_json_entry_text(const DownloadItem& item) {
  JsonWriter out(JsonWriter::Layout::Compact);
  write_json(out, item, false);
  return out.take();
}

std::string state_file_text(const std::vector<DownloadItem>& items) {
  JsonWriter out(JsonWriter::Layout::Indented);
  out.begin_array();
  for (const auto& item : items) write_json(out, item, true);
  out.end_array();
  return out.take();
}

std::string state_file_entry_text(const DownloadItem& item) {
  JsonWriter out(JsonWriter::Layout::Indented);
  out.begin_array();
  write_json(out, item, true);
  out.end_array();
  // "[" + entry + "\n]": the entry is what lies between.
  std::string& text = out.text();
  text.erase(text.size() - 2);
  text.erase(0, 1);
  return out.take();
}

Result<std::vector<DownloadItem>> read_state_file(std::string_view text) {
  if (auto items = read_state_file_direct(text)) return std::move(*items);
  return read_state_file_tree(text);
}

Result<std::vector<DownloadItem>> read_state_file_tree(std::string_view text) {
  auto document = parse_json_document(text);
  if (!document) return Error{document.error()};
  std::vector<DownloadItem> items;
  auto step = read_json_list(*document, items);
  return finish_read(std::move(step), std::move(items));
}

}  // namespace dz
