// The fields of a DownloadItem in one table, in the order the state file holds them. Every reader
// and writer of the record is driven by it: to_json_value and write_json (models), the tree reader
// (read_json_value), the state file's fast reader (state_file_reader). A new field is one entry
// here; the member's type picks how it is written and read, the entry where it appears and what a
// text without it means. (A member of a type no field has yet needs its forms first: tree_value,
// write_value and read_tree_value in download_item.cpp, read_value in state_file_reader.cpp.)
// Internal to the record's readers and writers.
//
// The state file holds each item's command JSON followed by the state-file-only fields, so those
// come last. The array form (an older writer's) holds the first kArrayFormFields fields, all of
// them always. Fields after those are read from objects only, and files written before a field
// existed lack it: such a field is an optional (missing reads as absent) or names its value when
// missing. So a new field goes after the last of the array form's, before the state-file-only.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>

#include "models/download_item.h"

namespace dz {

enum class FieldUse {
  Everywhere,  // the command JSON and the state file
  // The state file only. Left out when absent (an empty optional) rather than written as null;
  // reading one, null is refused.
  StateFileOnly,
};

template <typename T>
struct DownloadItemField {
  using Type = T;
  std::string_view key;
  T DownloadItem::*member;
  FieldUse use = FieldUse::Everywhere;
  // For a field a text may lack: its value then, from the rest of the item (called once every
  // other field is read). nullptr: an optional reads as absent, any other field is required.
  T (*when_missing)(const DownloadItem&) = nullptr;
  // Whether when_missing is set, known at compile time: a function's address compared with null
  // is not a constant expression under the address sanitizer.
  bool has_when_missing = false;
};

template <typename T>
inline constexpr bool kIsOptional = false;
template <typename T>
inline constexpr bool kIsOptional<std::optional<T>> = true;

// The value a field takes in a text that lacks it (not deduced from, so a lambda converts).
template <typename T>
using WhenMissing = std::type_identity_t<T (*)(const DownloadItem&)>;

template <typename T>
constexpr DownloadItemField<T> item_field(std::string_view key, T DownloadItem::*member) {
  return {key, member, FieldUse::Everywhere, nullptr, false};
}

template <typename T>
constexpr DownloadItemField<T> item_field(std::string_view key, T DownloadItem::*member,
                                          WhenMissing<T> when_missing) {
  return {key, member, FieldUse::Everywhere, when_missing, true};
}

template <typename T>
constexpr DownloadItemField<T> state_file_field(std::string_view key, T DownloadItem::*member) {
  return {key, member, FieldUse::StateFileOnly, nullptr, false};
}

template <typename T>
constexpr DownloadItemField<T> state_file_field(std::string_view key, T DownloadItem::*member,
                                                WhenMissing<T> when_missing) {
  return {key, member, FieldUse::StateFileOnly, when_missing, true};
}

inline constexpr auto kDownloadItemFields = std::tuple{
    item_field("id", &DownloadItem::id),
    item_field("url", &DownloadItem::url),
    item_field("filename", &DownloadItem::filename),
    item_field("save_path", &DownloadItem::save_path),
    item_field("total_bytes", &DownloadItem::total_bytes),
    item_field("downloaded_bytes", &DownloadItem::downloaded_bytes),
    item_field("speed_bps", &DownloadItem::speed_bps),
    item_field("eta_seconds", &DownloadItem::eta_seconds),
    item_field("status", &DownloadItem::status),
    item_field("error_message", &DownloadItem::error_message),
    item_field("chunks_count", &DownloadItem::chunks_count),
    item_field("supports_ranges", &DownloadItem::supports_ranges),
    item_field("chunks", &DownloadItem::chunks),
    item_field("scheduled_at", &DownloadItem::scheduled_at),
    item_field("created_at", &DownloadItem::created_at),
    item_field("completed_at", &DownloadItem::completed_at),
    item_field("checksum_sha256", &DownloadItem::checksum_sha256),
    item_field("checksum_md5", &DownloadItem::checksum_md5),
    state_file_field("file_created", &DownloadItem::file_created, &started_before),
    state_file_field("file_identity", &DownloadItem::file_identity),
    state_file_field("resume_validator", &DownloadItem::resume_validator),
};

inline constexpr std::size_t kDownloadItemFieldCount =
    std::tuple_size_v<std::remove_const_t<decltype(kDownloadItemFields)>>;
inline constexpr std::size_t kArrayFormFields = 18;

template <typename F, std::size_t... I>
constexpr void for_each_item_field(F& f, std::index_sequence<I...>) {
  (f(std::get<I>(kDownloadItemFields), I), ...);
}

// Calls f(field, index) for every field, in table order.
template <typename F>
constexpr void for_each_item_field(F&& f) {
  for_each_item_field(f, std::make_index_sequence<kDownloadItemFieldCount>());
}

// Whether a text may lack the field.
template <typename T>
constexpr bool may_be_missing(const DownloadItemField<T>& field) {
  return kIsOptional<T> || field.has_when_missing;
}

static_assert([] {
  bool sound = true;
  bool state_file_only_seen = false;
  for_each_item_field([&](const auto& field, std::size_t index) {
    if (field.use == FieldUse::StateFileOnly) {
      state_file_only_seen = true;
    } else {
      sound = sound && !state_file_only_seen;
    }
    if (index < kArrayFormFields) {
      // The array form's fields are in every text, in both forms.
      sound = sound && field.use == FieldUse::Everywhere && !field.has_when_missing;
    } else {
      sound = sound && may_be_missing(field);
    }
  });
  return sound;
}());

}  // namespace dz
