// JSON text in and out for the records: the strict document parser used for the state and
// settings files, and the two output layouts (indented two spaces for files, compact for command
// results). Pure functions, callable from any thread.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace dz {

// The deepest nesting of arrays and objects taken from outside input (files, the page's
// commands). The records need five levels; far deeper input would only exhaust the stack of the
// recursive copy and dump.
inline constexpr int kMaxJsonNesting = 64;
// The reader's message for input nested deeper than that.
std::string nesting_too_deep_message();

// Parses one JSON document from file text. Stricter than nlohmann's default: a leading UTF-8
// byte-order mark, a key that occurs twice in one object, nesting deeper than kMaxJsonNesting,
// comments and anything but white space after the document all fail. The error is the reader's
// message.
Result<nlohmann::ordered_json> parse_json_document(std::string_view text);

// Indented layout: two spaces per level, ": " after keys, no line break at the end.
std::string to_indented_text(const nlohmann::ordered_json& value);

// Compact layout: no white space at all.
std::string to_compact_text(const nlohmann::ordered_json& value);

}  // namespace dz
