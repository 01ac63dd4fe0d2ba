#include "store/state_file_reader.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "base/json_text.h"
#include "base/unicode.h"
#include "models/download_item_fields.h"

namespace dz {
namespace {

// Every reading function returns false to decline: the caller gives up on the whole text.
class Cursor {
 public:
  explicit Cursor(std::string_view text)
      : start_(text.data()), p_(text.data()), end_(text.data() + text.size()) {}

  bool at_end() const { return p_ == end_; }
  std::size_t offset() const { return static_cast<std::size_t>(p_ - start_); }

  void skip_space() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }

  // Skips white space, then takes `c` when it comes next.
  bool take(char c) {
    skip_space();
    if (p_ == end_ || *p_ != c) return false;
    ++p_;
    return true;
  }

  bool peek_is(char c) {
    skip_space();
    return p_ != end_ && *p_ == c;
  }

  bool take_word(std::string_view word) {
    skip_space();
    if (static_cast<std::size_t>(end_ - p_) < word.size() ||
        std::memcmp(p_, word.data(), word.size()) != 0) {
      return false;
    }
    p_ += word.size();
    return true;
  }

  // A string without escapes or non-ASCII bytes (keys and enumeration names as the writer puts
  // them), as a view into the text.
  bool plain_string(std::string_view& out) {
    if (!take('"')) return false;
    const char* start = p_;
    while (p_ != end_ && *p_ != '"') {
      const auto byte = static_cast<unsigned char>(*p_);
      if (byte == '\\' || byte < 0x20 || byte >= 0x80) return false;
      ++p_;
    }
    if (p_ == end_) return false;
    out = std::string_view(start, static_cast<std::size_t>(p_ - start));
    ++p_;
    return true;
  }

  bool key(std::string_view& out) { return plain_string(out) && take(':'); }

  bool string(std::string& out) {
    if (!take('"')) return false;
    out.clear();
    for (;;) {
      const char* run = p_;
      while (p_ != end_) {
        const auto byte = static_cast<unsigned char>(*p_);
        if (byte == '"' || byte == '\\' || byte < 0x20 || byte >= 0x80) break;
        ++p_;
      }
      out.append(run, static_cast<std::size_t>(p_ - run));
      if (p_ == end_) return false;
      const auto byte = static_cast<unsigned char>(*p_);
      if (byte == '"') {
        ++p_;
        return true;
      }
      if (byte < 0x20) return false;
      if (byte == '\\') {
        if (!escape(out)) return false;
      } else if (!utf8_sequence(out)) {
        return false;
      }
    }
  }

  bool boolean(bool& out) {
    if (take_word("true")) {
      out = true;
      return true;
    }
    if (take_word("false")) {
      out = false;
      return true;
    }
    return false;
  }

  // One JSON number token, checked against the grammar. `integer` is false when it has a
  // fraction or an exponent.
  bool number(std::string_view& token, bool& negative, bool& integer) {
    skip_space();
    const char* start = p_;
    negative = p_ != end_ && *p_ == '-';
    if (negative) ++p_;
    if (p_ == end_ || !is_digit(*p_)) return false;
    if (*p_ == '0') {
      ++p_;
    } else {
      while (p_ != end_ && is_digit(*p_)) ++p_;
    }
    integer = true;
    if (p_ != end_ && *p_ == '.') {
      integer = false;
      ++p_;
      if (p_ == end_ || !is_digit(*p_)) return false;
      while (p_ != end_ && is_digit(*p_)) ++p_;
    }
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
      integer = false;
      ++p_;
      if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (p_ == end_ || !is_digit(*p_)) return false;
      while (p_ != end_ && is_digit(*p_)) ++p_;
    }
    token = std::string_view(start, static_cast<std::size_t>(p_ - start));
    return true;
  }

 private:
  static bool is_digit(char c) { return c >= '0' && c <= '9'; }

  static int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  bool hex4(char32_t& out) {
    if (end_ - p_ < 4) return false;
    out = 0;
    for (int i = 0; i < 4; ++i) {
      const int digit = hex_value(p_[i]);
      if (digit < 0) return false;
      out = (out << 4) | static_cast<char32_t>(digit);
    }
    p_ += 4;
    return true;
  }

  // At a backslash inside a string.
  bool escape(std::string& out) {
    ++p_;
    if (p_ == end_) return false;
    const char kind = *p_++;
    switch (kind) {
      case '"':
      case '\\':
      case '/':
        out.push_back(kind);
        return true;
      case 'b':
        out.push_back('\b');
        return true;
      case 'f':
        out.push_back('\f');
        return true;
      case 'n':
        out.push_back('\n');
        return true;
      case 'r':
        out.push_back('\r');
        return true;
      case 't':
        out.push_back('\t');
        return true;
      case 'u':
        break;
      default:
        return false;
    }
    char32_t cp = 0;
    if (!hex4(cp)) return false;
    if (cp >= 0xDC00 && cp <= 0xDFFF) return false;  // a low surrogate alone
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      char32_t low = 0;
      if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return false;
      p_ += 2;
      if (!hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
      cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
    }
    unicode::append_utf8(out, cp);
    return true;
  }

  // A well-formed multi-byte UTF-8 sequence (Unicode Table 3-7: no overlong forms, no
  // surrogates, nothing above U+10FFFF), copied as it is.
  bool utf8_sequence(std::string& out) {
    const auto b0 = static_cast<unsigned char>(*p_);
    std::size_t need = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      need = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      need = 3;
      if (b0 == 0xE0) low = 0xA0;
      if (b0 == 0xED) high = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      need = 4;
      if (b0 == 0xF0) low = 0x90;
      if (b0 == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    if (static_cast<std::size_t>(end_ - p_) < need) return false;
    for (std::size_t i = 1; i < need; ++i) {
      const auto b = static_cast<unsigned char>(p_[i]);
      if (i == 1 ? (b < low || b > high) : (b < 0x80 || b > 0xBF)) return false;
    }
    out.append(p_, need);
    p_ += need;
    return true;
  }

  const char* start_;
  const char* p_;
  const char* end_;
};

// The JSON parser keeps an integer written without a sign as unsigned when it fits 64 bits and
// one with a minus sign as signed when it fits; every other number becomes a double. The fields
// below take a number only where the tree reader would, with the same value.
bool read_u64(Cursor& in, std::uint64_t& out) {
  std::string_view token;
  bool negative = false, integer = false;
  if (!in.number(token, negative, integer) || negative || !integer) return false;
  const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), out);
  return error == std::errc() && end == token.data() + token.size();
}

bool read_i64(Cursor& in, std::int64_t& out) {
  std::string_view token;
  bool negative = false, integer = false;
  if (!in.number(token, negative, integer) || !integer) return false;
  // "-0" reads as 0, as the parser's signed zero does.
  const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), out);
  return error == std::errc() && end == token.data() + token.size();
}

bool read_f64(Cursor& in, double& out) {
  std::string_view token;
  bool negative = false, integer = false;
  if (!in.number(token, negative, integer)) return false;
  const char* first = token.data();
  const char* last = token.data() + token.size();
  if (integer) {
    // An integer that fits is converted from its integer value ("-0" gives +0.0, as there).
    if (negative) {
      std::int64_t value = 0;
      if (const auto [end, error] = std::from_chars(first, last, value);
          error == std::errc() && end == last) {
        out = static_cast<double>(value);
        return true;
      }
    } else {
      std::uint64_t value = 0;
      if (const auto [end, error] = std::from_chars(first, last, value);
          error == std::errc() && end == last) {
        out = static_cast<double>(value);
        return true;
      }
    }
  }
  double value = 0.0;
  const auto [end, error] = std::from_chars(first, last, value);
  if (error != std::errc() || end != last || !std::isfinite(value)) return false;
  out = value;
  return true;
}

template <std::size_t N>
bool read_name(Cursor& in, const std::array<std::string_view, N>& names, std::size_t& index) {
  std::string_view name;
  if (!in.plain_string(name)) return false;
  for (std::size_t i = 0; i < N; ++i) {
    if (names[i] == name) {
      index = i;
      return true;
    }
  }
  return false;
}

// Finds `key` among `names`, trying `hint` (the field after the previous one, the writer's
// order) first.
template <std::size_t N>
std::size_t field_index(const std::array<std::string_view, N>& names, std::string_view key,
                        std::size_t hint) {
  if (hint < N && names[hint] == key) return hint;
  for (std::size_t i = 0; i < N; ++i) {
    if (names[i] == key) return i;
  }
  return N;
}

// Reads the members of one object, calling `member(index, cursor)` for each known key; declines
// an unknown or repeated key and a missing one outside `optional_mask`.
template <std::size_t N, typename Member>
bool read_object(Cursor& in, const std::array<std::string_view, N>& names,
                 std::uint32_t optional_mask, std::uint32_t& seen, Member&& member) {
  static_assert(N <= 32);
  if (!in.take('{')) return false;
  seen = 0;
  if (!in.take('}')) {
    std::size_t hint = 0;
    do {
      std::string_view key;
      if (!in.key(key)) return false;
      const std::size_t index = field_index(names, key, hint);
      if (index == N) return false;
      const std::uint32_t bit = std::uint32_t{1} << index;
      if (seen & bit) return false;
      seen |= bit;
      if (!member(index, in)) return false;
      hint = index + 1;
    } while (in.take(','));
    if (!in.take('}')) return false;
  }
  const std::uint32_t all = N == 32 ? ~std::uint32_t{0} : (std::uint32_t{1} << N) - 1;
  return (seen | optional_mask) == all;
}

constexpr std::array<std::string_view, 6> kChunkKeys = {"index",        "start_byte", "end_byte",
                                                        "current_byte", "speed_bps",  "status"};

bool read_chunk(Cursor& in, ChunkInfo& chunk) {
  std::uint32_t seen = 0;
  return read_object(in, kChunkKeys, 0, seen, [&chunk](std::size_t index, Cursor& c) {
    switch (index) {
      case 0:
        return read_u64(c, chunk.index);
      case 1:
        return read_u64(c, chunk.start_byte);
      case 2:
        return read_u64(c, chunk.end_byte);
      case 3:
        return read_u64(c, chunk.current_byte);
      case 4:
        return read_f64(c, chunk.speed_bps);
      default: {
        std::size_t status = 0;
        if (!read_name(c, kChunkStatusNames, status)) return false;
        chunk.status = static_cast<ChunkStatus>(status);
        return true;
      }
    }
  });
}

constexpr std::uint64_t kMaxReservedChunks = 1024;

bool read_chunks(Cursor& in, std::vector<ChunkInfo>& chunks, std::uint64_t expected) {
  if (!in.take('[')) return false;
  chunks.clear();
  if (in.take(']')) return true;
  // The writer puts chunks_count before the list; it only sizes the list (the two need not
  // agree), so a wild count reserves nothing.
  if (expected > 0 && expected <= kMaxReservedChunks) chunks.reserve(expected);
  do {
    ChunkInfo chunk;
    if (!read_chunk(in, chunk)) return false;
    chunks.push_back(chunk);
  } while (in.take(','));
  return in.take(']');
}

// Each member type's reader, as the writer writes it.
bool read_value(Cursor& in, std::string& out) {
  return in.string(out);
}

bool read_value(Cursor& in, std::uint64_t& out) {
  return read_u64(in, out);
}

bool read_value(Cursor& in, std::int64_t& out) {
  return read_i64(in, out);
}

bool read_value(Cursor& in, double& out) {
  return read_f64(in, out);
}

bool read_value(Cursor& in, bool& out) {
  return in.boolean(out);
}

bool read_value(Cursor& in, DownloadStatus& out) {
  std::size_t status = 0;
  if (!read_name(in, kDownloadStatusNames, status)) return false;
  out = static_cast<DownloadStatus>(status);
  return true;
}

bool read_value(Cursor& in, FileIdentity& out) {
  std::string text;
  if (!in.string(text)) return false;
  out = file_identity_from_text(text);
  return true;
}

template <typename T>
bool read_field(Cursor& in, const DownloadItemField<T>& field, DownloadItem& item) {
  T& value = item.*field.member;
  if constexpr (std::is_same_v<T, std::vector<ChunkInfo>>) {
    return read_chunks(in, value, item.chunks_count);
  } else if constexpr (kIsOptional<T>) {
    if (field.use == FieldUse::Everywhere && in.take_word("null")) {
      value.reset();
      return true;
    }
    typename T::value_type read{};
    if (!read_value(in, read)) return false;
    value = std::move(read);
    return true;
  } else {
    return read_value(in, value);
  }
}

constexpr auto kItemKeys = [] {
  std::array<std::string_view, kDownloadItemFieldCount> keys{};
  for_each_item_field([&keys](const auto& field, std::size_t index) { keys[index] = field.key; });
  return keys;
}();

constexpr std::uint32_t kItemOptionalMask = [] {
  std::uint32_t mask = 0;
  for_each_item_field([&mask](const auto& field, std::size_t index) {
    if (may_be_missing(field)) mask |= std::uint32_t{1} << index;
  });
  return mask;
}();

// Reads the value of field `index`: a chain of tests the compiler turns into a jump table.
template <std::size_t... I>
bool read_item_member(std::size_t index, Cursor& in, DownloadItem& item,
                      std::index_sequence<I...>) {
  bool read = false;
  static_cast<void>(
      ((index == I && (read = read_field(in, std::get<I>(kDownloadItemFields), item), true)) ||
       ...));
  return read;
}

bool read_item(Cursor& in, DownloadItem& item) {
  std::uint32_t seen = 0;
  const bool read =
      read_object(in, kItemKeys, kItemOptionalMask, seen, [&item](std::size_t index, Cursor& c) {
        return read_item_member(index, c, item,
                                std::make_index_sequence<kDownloadItemFieldCount>());
      });
  if (!read) return false;
  for_each_item_field([&item, seen](const auto& field, std::size_t index) {
    if (field.when_missing && !(seen & (std::uint32_t{1} << index))) {
      item.*field.member = field.when_missing(item);
    }
  });
  return true;
}

}  // namespace

std::optional<std::vector<DownloadItem>> read_state_file_direct(std::string_view text) {
  Cursor in(text);
  std::vector<DownloadItem> items;
  if (!in.take('[')) return std::nullopt;
  if (!in.take(']')) {
    do {
      // Read in place: moving each item into the list cost as much as reading it.
      if (!read_item(in, items.emplace_back())) return std::nullopt;
      // Room for the rest at the first item's size, so a long list is not moved as it grows;
      // what stays unused is never touched.
      if (items.size() == 1) items.reserve(1 + text.size() / std::max<std::size_t>(in.offset(), 1));
    } while (in.take(','));
    if (!in.take(']')) return std::nullopt;
  }
  in.skip_space();
  if (!in.at_end()) return std::nullopt;
  return items;
}

Result<std::vector<DownloadItem>> read_state_file_tree(std::string_view text) {
  auto document = parse_json_document(text);
  if (!document) return Error{document.error()};
  std::vector<DownloadItem> items;
  auto step = read_json_list(*document, items);
  return finish_read(std::move(step), std::move(items));
}

}  // namespace dz
