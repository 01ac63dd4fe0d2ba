// The strict record reader shared by the record files (internal to src/models). A record is read
// from a JSON object (keys matched exactly, unknown keys skipped, missing required fields fail) or
// from a JSON array holding its fields in declaration order. Object members are read in document
// order, so the first fault in the text is the one reported. Scalars are typed strictly: a u64
// takes only an integer written without a sign (not even "-0"), an i64 only an integer in range,
// null only an optional.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace dz {

// Where a read failed (a path such as "[0].chunks[1].start_byte") and why.
struct ReadFailure {
  std::string where;
  std::string what;
};
using ReadStep = std::optional<ReadFailure>;  // empty on success

// "what at where", or just "what" at the top level.
std::string read_failure_message(const ReadFailure& failure);
// Puts an outer path segment ("chunks" or "[3]") in front of a failure's path.
ReadFailure inside(std::string_view segment, ReadFailure failure);
// A short description of a JSON value for messages ("string \"4\"", "number 8.0").
std::string describe_json(const nlohmann::ordered_json& value);
ReadFailure type_mismatch(const nlohmann::ordered_json& value, std::string_view expected);

ReadStep read_json_value(const nlohmann::ordered_json& value, std::uint64_t& out);
ReadStep read_json_value(const nlohmann::ordered_json& value, std::int64_t& out);
ReadStep read_json_value(const nlohmann::ordered_json& value, double& out);
ReadStep read_json_value(const nlohmann::ordered_json& value, bool& out);
ReadStep read_json_value(const nlohmann::ordered_json& value, std::string& out);

// An enumeration: a string equal to a variant name, or {"Name": null}.
ReadStep read_variant_index(const nlohmann::ordered_json& value,
                            std::span<const std::string_view> names, std::size_t& index);

template <typename T>
ReadStep read_json_list(const nlohmann::ordered_json& value, std::vector<T>& out) {
  if (!value.is_array()) return type_mismatch(value, "an array");
  std::vector<T> items;
  items.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    T item{};
    if (auto failure = read_json_value(value[i], item)) {
      return inside("[" + std::to_string(i) + "]", std::move(*failure));
    }
    items.push_back(std::move(item));
  }
  out = std::move(items);
  return std::nullopt;
}

enum class Presence {
  Required,   // missing key fails; null fails
  Defaulted,  // missing key keeps the record's default; null fails
  Optional,   // missing key or null reads as absent
};

template <typename R>
struct RecordField {
  std::string_view name;
  Presence presence;
  std::function<ReadStep(const nlohmann::ordered_json&, R&)> read;
};

template <typename R, typename T>
RecordField<R> required_field(std::string_view name, T R::*member) {
  return {name, Presence::Required, [member](const nlohmann::ordered_json& v, R& r) {
            return read_json_value(v, r.*member);
          }};
}

template <typename R, typename T>
RecordField<R> defaulted_field(std::string_view name, T R::*member) {
  return {name, Presence::Defaulted, [member](const nlohmann::ordered_json& v, R& r) {
            return read_json_value(v, r.*member);
          }};
}

template <typename R, typename T>
RecordField<R> optional_field(std::string_view name, std::optional<T> R::*member) {
  return {name, Presence::Optional, [member](const nlohmann::ordered_json& v, R& r) -> ReadStep {
            if (v.is_null()) {
              (r.*member).reset();
              return std::nullopt;
            }
            T value{};
            if (auto failure = read_json_value(v, value)) return failure;
            r.*member = std::move(value);
            return std::nullopt;
          }};
}

// Reads one record into `out`, starting from a default-constructed R (whose members hold the
// values of missing Defaulted fields). `min_elements` is the shortest array form accepted;
// trailing fields left off must be Defaulted or Optional. `out` is untouched on failure.
template <typename R>
ReadStep read_record(const nlohmann::ordered_json& value, std::span<const RecordField<R>> fields,
                     std::size_t min_elements, std::string_view record_name, R& out) {
  R record{};
  if (value.is_object()) {
    std::vector<bool> seen(fields.size(), false);
    for (const auto& [key, member] : value.items()) {
      for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].name != key) continue;
        if (auto failure = fields[i].read(member, record)) {
          return inside(fields[i].name, std::move(*failure));
        }
        seen[i] = true;
        break;
      }
    }
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (!seen[i] && fields[i].presence == Presence::Required) {
        return ReadFailure{"", "missing field `" + std::string(fields[i].name) + "`"};
      }
    }
  } else if (value.is_array()) {
    if (value.size() < min_elements || value.size() > fields.size()) {
      std::string expected = std::to_string(fields.size());
      if (min_elements != fields.size()) {
        expected = std::to_string(min_elements) + " to " + expected;
      }
      return ReadFailure{"", "invalid length " + std::to_string(value.size()) + ", expected " +
                                 expected + " elements in " + std::string(record_name)};
    }
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (auto failure = fields[i].read(value[i], record)) {
        return inside("[" + std::to_string(i) + "]", std::move(*failure));
      }
    }
  } else {
    return type_mismatch(value, record_name);
  }
  out = std::move(record);
  return std::nullopt;
}

// Runs a reader and turns its failure into the caller's error value.
template <typename T>
Result<T> finish_read(ReadStep step, T value) {
  if (step) return Error{read_failure_message(*step)};
  return value;
}

}  // namespace dz
