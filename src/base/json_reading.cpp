/*
 * Implements the scalar and enumeration readers behind read_record, and the helpers that build and
 * print a ReadFailure. Each reader leaves its output untouched when it fails; inside() prefixes
 * one path segment per level as a failure travels out through nested records and lists, and
 * read_failure_message() joins path and reason at the end.
 */
#include "base/json_reading.h"

#include <cmath>
#include <limits>

namespace dz {

std::string read_failure_message(const ReadFailure& failure) {
  if (failure.where.empty()) return failure.what;
  return failure.what + " at " + failure.where;
}

// Joins with a dot unless the inner path starts with an index: "chunks" with "[1].start_byte"
// gives "chunks[1].start_byte", with "start_byte" gives "chunks.start_byte", and with an empty
// path just "chunks".
ReadFailure inside(std::string_view segment, ReadFailure failure) {
  std::string where(segment);
  if (!failure.where.empty()) {
    if (failure.where.front() != '[') where += '.';
    where += failure.where;
  }
  failure.where = std::move(where);
  return failure;
}

std::string describe_json(const nlohmann::ordered_json& value) {
  switch (value.type()) {
    case nlohmann::ordered_json::value_t::null:
      return "null";
    case nlohmann::ordered_json::value_t::boolean:
      return value.get<bool>() ? "boolean true" : "boolean false";
    case nlohmann::ordered_json::value_t::string: {
      // The replace handler keeps an invalid UTF-8 string from throwing; the dumped text includes
      // its quotes, and one longer than 60 bytes is cut to its first 57 plus "..." so messages
      // stay short.
      std::string text =
          value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
      if (text.size() > 60) text = text.substr(0, 57) + "...";
      return "string " + text;
    }
    case nlohmann::ordered_json::value_t::array:
      return "an array";
    case nlohmann::ordered_json::value_t::object:
      return "an object";
    case nlohmann::ordered_json::value_t::number_integer:
      // Only "-0" parses to a signed zero; its dump would hide the sign.
      if (value.get<std::int64_t>() == 0) return "number -0";
      return "number " + value.dump();
    case nlohmann::ordered_json::value_t::number_unsigned:
    case nlohmann::ordered_json::value_t::number_float:
      return "number " + value.dump();
    default:
      return "an unsupported value";
  }
}

ReadFailure type_mismatch(const nlohmann::ordered_json& value, std::string_view expected) {
  return ReadFailure{
      "", "invalid type: " + describe_json(value) + ", expected " + std::string(expected)};
}

// The parser keeps an integer written without a sign as number_unsigned and one with a minus sign
// as number_integer, so only number_unsigned is an integer with no sign ("-0" is refused too).
// Values built in code must hold unsigned numbers to pass.
ReadStep read_json_value(const nlohmann::ordered_json& value, std::uint64_t& out) {
  if (value.is_number_unsigned()) {
    out = value.get<std::uint64_t>();
    return std::nullopt;
  }
  return type_mismatch(value, "an unsigned 64-bit integer");
}

ReadStep read_json_value(const nlohmann::ordered_json& value, std::int64_t& out) {
  if (value.is_number_unsigned()) {
    const auto unsigned_value = value.get<std::uint64_t>();
    // An unsigned value above the i64 maximum, such as 9223372036854775808, falls through to the
    // type mismatch.
    if (unsigned_value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      out = static_cast<std::int64_t>(unsigned_value);
      return std::nullopt;
    }
  } else if (value.is_number_integer()) {
    out = value.get<std::int64_t>();
    return std::nullopt;
  }
  return type_mismatch(value, "a signed 64-bit integer");
}

ReadStep read_json_value(const nlohmann::ordered_json& value, double& out) {
  // Any number type is taken, so an integer comes back as its double.
  if (value.is_number()) {
    const double number = value.get<double>();
    // The parser turns an out-of-range literal such as 1e400 into infinity.
    if (std::isfinite(number)) {
      out = number;
      return std::nullopt;
    }
    return ReadFailure{"", "number out of range: " + value.dump()};
  }
  return type_mismatch(value, "a number");
}

ReadStep read_json_value(const nlohmann::ordered_json& value, bool& out) {
  if (!value.is_boolean()) return type_mismatch(value, "a boolean");
  out = value.get<bool>();
  return std::nullopt;
}

ReadStep read_json_value(const nlohmann::ordered_json& value, std::string& out) {
  if (!value.is_string()) return type_mismatch(value, "a string");
  out = value.get<std::string>();
  return std::nullopt;
}

ReadStep read_variant_index(const nlohmann::ordered_json& value,
                            std::span<const std::string_view> names, std::size_t& index) {
  // Built only for the unknown-name message, as a list such as `A`, `B`.
  auto expected_names = [&names] {
    std::string list;
    for (const auto name : names) {
      if (!list.empty()) list += ", ";
      list += "`" + std::string(name) + "`";
    }
    return list;
  };
  const std::string* name = nullptr;
  if (value.is_string()) {
    name = value.get_ptr<const std::string*>();
  } else if (value.is_object() && value.size() == 1 && value.begin().value().is_null()) {
    name = &value.begin().key();
  } else {
    return type_mismatch(value, "a variant name");
  }
  // Names match exactly, case included; the position in `names` becomes the index, and `index`
  // keeps its value on any failure.
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == *name) {
      index = i;
      return std::nullopt;
    }
  }
  return ReadFailure{"", "unknown variant `" + *name + "`, expected one of " + expected_names()};
}

}  // namespace dz
