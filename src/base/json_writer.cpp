/*
 * Implements JsonWriter as appends to one string: each key and value first calls before_value(),
 * which writes the comma and, when indented, the line break and indent its position needs. counts_
 * holds one element count per open container and after_key_ marks a key just written, so opens and
 * closes must pair up.
 */
#include "base/json_writer.h"

#include <charconv>
#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "base/hex.h"

namespace dz {
namespace {

// Writes a string that is valid UTF-8 as nlohmann does without ensure_ascii: the two-character
// escapes, \u00xx for other control characters, every other byte as it is. False (nothing
// written) on invalid UTF-8.
bool append_valid_escaped(std::string& out, std::string_view text) {
  // Validate first: a rare bad string is then handed to the library's own replacement.
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) {
      ++i;
      continue;
    }
    // Lead bytes C0, C1, F5 to FF and stray continuation bytes fail here; each continuation adds
    // six bits, so C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
    std::size_t length = 0;
    char32_t code_point = 0;
    if (byte >= 0xC2 && byte <= 0xDF) {
      length = 2;
      code_point = byte & 0x1F;
    } else if (byte >= 0xE0 && byte <= 0xEF) {
      length = 3;
      code_point = byte & 0x0F;
    } else if (byte >= 0xF0 && byte <= 0xF4) {
      length = 4;
      code_point = byte & 0x07;
    } else {
      return false;
    }
    if (i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code_point = (code_point << 6) | (next & 0x3F);
    }
    // Rejects overlong three- and four-byte forms, surrogates and anything past U+10FFFF; starting
    // two-byte leads at C2 already rules out their overlongs.
    if ((length == 3 && (code_point < 0x800 || (code_point >= 0xD800 && code_point <= 0xDFFF))) ||
        (length == 4 && (code_point < 0x10000 || code_point > 0x10FFFF))) {
      return false;
    }
    i += length;
  }
  out += '"';
  std::size_t plain_from = 0;
  // plain_from marks where the current run of unchanged bytes began; bytes of 0x80 and above stay
  // in the run.
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte >= 0x20 && byte != '"' && byte != '\\') continue;
    out.append(text.data() + plain_from, i - plain_from);
    plain_from = i + 1;
    switch (byte) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default: {
        out += "\\u00";
        hex::append_byte(out, byte);
      }
    }
  }
  out.append(text.data() + plain_from, text.size() - plain_from);
  out += '"';
  return true;
}

}  // namespace

void JsonWriter::line_break(std::size_t depth) {
  out_ += '\n';
  out_.append(depth * 2, ' ');
}

void JsonWriter::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (counts_.empty()) return;
  // The post-increment tests the count before this element, so only second and later elements get
  // a comma; the indent depth is the number of open containers.
  if (counts_.back()++ > 0) out_ += ',';
  if (indented_) line_break(counts_.size());
}

void JsonWriter::open(char bracket) {
  before_value();
  out_ += bracket;
  counts_.push_back(0);
}

void JsonWriter::close(char bracket) {
  // An empty container closes on its own line as "{}" or "[]"; otherwise the bracket goes on a new
  // line at the parent's depth, so {"a":1} indented takes three lines.
  const bool empty = counts_.back() == 0;
  counts_.pop_back();
  if (indented_ && !empty) line_break(counts_.size());
  out_ += bracket;
}

void JsonWriter::begin_object() {
  open('{');
}

void JsonWriter::end_object() {
  close('}');
}

void JsonWriter::begin_array() {
  open('[');
}

void JsonWriter::end_array() {
  close(']');
}

void JsonWriter::key(std::string_view name) {
  before_value();
  // A key that is not valid UTF-8 goes through the library's dump, whose replace handler puts
  // U+FFFD in place of the bad bytes.
  if (!append_valid_escaped(out_, name)) {
    out_ += nlohmann::ordered_json(name).dump(-1, ' ', false,
                                              nlohmann::ordered_json::error_handler_t::replace);
  }
  out_ += indented_ ? ": " : ":";
  after_key_ = true;
}

void JsonWriter::value(std::string_view text) {
  before_value();
  if (!append_valid_escaped(out_, text)) {
    out_ += nlohmann::ordered_json(text).dump(-1, ' ', false,
                                              nlohmann::ordered_json::error_handler_t::replace);
  }
}

void JsonWriter::value(std::uint64_t number) {
  before_value();
  // 24 bytes hold the longest 64-bit value, 20 characters, so to_chars cannot run out of room.
  char buffer[24];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, number).ptr;
  out_.append(buffer, static_cast<std::size_t>(end - buffer));
}

void JsonWriter::value(std::int64_t number) {
  before_value();
  char buffer[24];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, number).ptr;
  out_.append(buffer, static_cast<std::size_t>(end - buffer));
}

double json_number(double number) {
  // NaN gives 0.0, +infinity about 1.8e308 and -infinity its negative.
  if (std::isnan(number)) return 0.0;
  if (std::isinf(number)) {
    return number > 0 ? std::numeric_limits<double>::max() : std::numeric_limits<double>::lowest();
  }
  return number;
}

void JsonWriter::value(double number) {
  before_value();
  number = json_number(number);
  // The library's own shortest form ("0.0", "1e+20", "1.5"), so the text matches its dump.
  char buffer[64];
  const char* end = nlohmann::detail::to_chars(buffer, buffer + sizeof buffer, number);
  out_.append(buffer, static_cast<std::size_t>(end - buffer));
}

void JsonWriter::value(bool flag) {
  before_value();
  out_ += flag ? "true" : "false";
}

void JsonWriter::null() {
  before_value();
  out_ += "null";
}

void JsonWriter::raw_value(std::string_view json) {
  before_value();
  out_ += json;
}

}  // namespace dz
