/*
 * Converts DownloadItem to and from JSON by walking the field table of download_item_fields.h.
 * Each entry is handled by an overload chosen from its member's type: tree_value for an
 * ordered_json tree, write_value for a JsonWriter, and read_tree_value for reading. Reading first
 * takes the array form's leading fields through read_record, then takes the later fields from an
 * object only, filling a missing one from its when_missing function. The tree form never has
 * state-file-only fields; write_json adds them on request.
 */
#include "models/download_item.h"

#include <array>
#include <utility>

#include "base/json_writer.h"
#include "models/download_item_fields.h"

namespace dz {

// Declared ahead of the templates below that use it; it is defined after them.
ReadStep read_json_value(const nlohmann::ordered_json& value, std::vector<ChunkInfo>& out);

namespace {

// Each member type's forms: its value in a JSON tree, its text, and its reading from a tree.

template <typename T>
nlohmann::ordered_json tree_value(const T& value) {
  // The generic case relies on ordered_json's own conversion for strings, integers and bool; the
  // overloads that follow cover the types that need another form.
  return value;
}

nlohmann::ordered_json tree_value(double value) {
  return json_number(value);
}

nlohmann::ordered_json tree_value(DownloadStatus status) {
  return to_json_value(status);
}

// An identity is kept as its to_text string, which read_tree_value below parses back.
nlohmann::ordered_json tree_value(const FileIdentity& identity) {
  return to_text(identity);
}

nlohmann::ordered_json tree_value(const std::vector<ChunkInfo>& chunks) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const auto& chunk : chunks) list.push_back(to_json_value(chunk));
  return list;
}

template <typename T>
nlohmann::ordered_json tree_value(const std::optional<T>& value) {
  // An empty optional becomes JSON null; write_value below does the same with out.null().
  if (!value) return nullptr;
  return tree_value(*value);
}

template <typename T>
void write_value(JsonWriter& out, const T& value) {
  out.value(value);
}

void write_value(JsonWriter& out, DownloadStatus status) {
  out.value(to_string(status));
}

void write_value(JsonWriter& out, const std::vector<ChunkInfo>& chunks) {
  out.begin_array();
  for (const auto& chunk : chunks) write_json(out, chunk);
  out.end_array();
}

void write_value(JsonWriter& out, const FileIdentity& identity) {
  out.value(to_text(identity));
}

template <typename T>
void write_value(JsonWriter& out, const std::optional<T>& value) {
  if (value) {
    write_value(out, *value);
  } else {
    out.null();
  }
}

template <typename T>
ReadStep read_tree_value(const nlohmann::ordered_json& value, T& out) {
  return read_json_value(value, out);
}

// Any string reads without failure: a malformed one gives the pending identity from
// file_identity_from_text.
ReadStep read_tree_value(const nlohmann::ordered_json& value, FileIdentity& out) {
  std::string text;
  if (auto failure = read_json_value(value, text)) return failure;
  out = file_identity_from_text(text);
  return std::nullopt;
}

// One field's value from a tree, into `item`.
template <typename T>
ReadStep read_field(const nlohmann::ordered_json& value, const DownloadItemField<T>& field,
                    DownloadItem& item) {
  if constexpr (kIsOptional<T>) {
    // Null clears the optional only for an Everywhere field; a StateFileOnly optional falls
    // through, so its null is read as the inner type and fails.
    if (field.use == FieldUse::Everywhere && value.is_null()) {
      (item.*field.member).reset();
      return std::nullopt;
    }
    // Read into a temporary, so a failed read leaves the member as it was.
    typename T::value_type read{};
    if (auto failure = read_tree_value(value, read)) return failure;
    item.*field.member = std::move(read);
    return std::nullopt;
  } else {
    return read_tree_value(value, item.*field.member);
  }
}

template <typename T>
RecordField<DownloadItem> record_field(const DownloadItemField<T>& field) {
  return {field.key, kIsOptional<T> ? Presence::Optional : Presence::Required,
          [&field](const nlohmann::ordered_json& value, DownloadItem& item) {
            return read_field(value, field, item);
          }};
}

// The array form's fields, for read_record.
template <std::size_t... I>
std::array<RecordField<DownloadItem>, sizeof...(I)> record_fields(std::index_sequence<I...>) {
  return {record_field(std::get<I>(kDownloadItemFields))...};
}

// Only the first kArrayFormFields entries become RecordFields, and read_record is given that same
// count.
const auto kArrayFormRecordFields = record_fields(std::make_index_sequence<kArrayFormFields>());

}  // namespace

ReadStep read_json_value(const nlohmann::ordered_json& value, std::vector<ChunkInfo>& out) {
  return read_json_list(value, out);
}

nlohmann::ordered_json to_json_value(const DownloadItem& item) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  for_each_item_field([&](const auto& field, std::size_t) {
    // State-file-only fields are skipped here, so this tree is the command JSON.
    if (field.use == FieldUse::Everywhere)
      j[std::string(field.key)] = tree_value(item.*field.member);
  });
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
  // The item is a local, so on failure `out` keeps its earlier value.
  if (auto failure = read_record<DownloadItem>(value, kArrayFormRecordFields, kArrayFormFields,
                                               "a DownloadItem", item)) {
    return failure;
  }
  // The fields after the array form's, from an object only, in table order.
  ReadStep failure;
  for_each_item_field([&](const auto& field, std::size_t index) {
    // Once a field fails, the rest are skipped; indexes below kArrayFormFields were already read
    // by read_record.
    if (failure || index < kArrayFormFields) return;
    const std::string key(field.key);
    // An array form holds none of these fields, so each of them takes its missing value.
    if (value.is_object() && value.contains(key)) {
      if (auto read = read_field(value.at(key), field, item))
        failure = inside(key, std::move(*read));
    } else if (field.when_missing) {
      item.*field.member = field.when_missing(item);
    }
  });
  if (failure) return failure;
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
  for_each_item_field([&](const auto& field, std::size_t) {
    const auto& value = item.*field.member;
    // In the command form, state-file-only fields are dropped. In the state-file form, an empty
    // optional is left out instead of being written as null, while file_created, a bool, is always
    // written.
    if (field.use == FieldUse::StateFileOnly) {
      if (!with_file_created) return;
      if constexpr (kIsOptional<std::remove_cvref_t<decltype(value)>>) {
        if (!value) return;
      }
    }
    out.key(field.key);
    write_value(out, value);
  });
  out.end_object();
}

// Every entry is written with with_file_created false, so the text carries the same keys as
// to_json_value.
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

// Any single sign counts: status Downloading or Completed, a nonzero downloaded_bytes, or a chunk
// whose current_byte has moved past its start_byte. A Paused item with zero bytes and untouched
// chunks gives false.
bool started_before(const DownloadItem& item) {
  if (item.status == DownloadStatus::Downloading || item.status == DownloadStatus::Completed ||
      item.downloaded_bytes > 0) {
    return true;
  }
  for (const auto& chunk : item.chunks) {
    if (chunk.current_byte > chunk.start_byte) return true;
  }
  return false;
}

}  // namespace dz
