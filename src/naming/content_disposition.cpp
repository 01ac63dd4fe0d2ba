/*
 * Picks a file name out of a Content-Disposition header value. extract_filename_from_cd splits the
 * value on unquoted ";" with split_cd_params. Each "filename*=" parameter goes through
 * extended_name: charset prefix, percent decoding, then Latin-1 or lossy UTF-8. Each "filename="
 * parameter is only trimmed and unquoted. Both kinds pass through sanitize_filename and then
 * accepted, which decides whether the name counts.
 */
#include "naming/content_disposition.h"

#include "base/ascii.h"
#include "base/hex.h"
#include "base/unicode.h"
#include "naming/sanitize_filename.h"

namespace dz {

namespace {

// Strips every leading and trailing double quote, not just one matched pair; quotes and
// backslashes inside stay, so "a"b" gives a"b.
std::string_view strip_quotes(std::string_view value) {
  while (!value.empty() && value.front() == '"') value.remove_prefix(1);
  while (!value.empty() && value.back() == '"') value.remove_suffix(1);
  return value;
}

// Bytes as UTF-8, each maximal invalid subsequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes) {
  // Each decoding step either copies its bytes or writes one replacement character for the whole
  // ill-formed part.
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t pos = 0; pos < bytes.size();) {
    const unicode::Decoded d = unicode::decode(bytes, pos);
    if (d.valid) {
      out.append(bytes.substr(pos, d.length));
    } else {
      unicode::append_utf8(out, unicode::kReplacementCharacter);
    }
    pos += d.length;
  }
  return out;
}

std::string latin1_to_utf8(std::string_view bytes) {
  std::string out;
  // Each byte becomes U+0000..U+00FF, which takes at most two UTF-8 bytes, hence the doubled
  // reservation.
  out.reserve(bytes.size() * 2);
  for (char c : bytes) unicode::append_utf8(out, static_cast<unsigned char>(c));
  return out;
}

// sanitize_filename returns the fallback name when nothing usable is left. Any name equal to it,
// whether sanitized down to it or given so, therefore counts as absent.
std::optional<std::string> accepted(std::string name) {
  if (name == kFallbackFilename) return std::nullopt;
  return name;
}

std::optional<std::string> extended_name(std::string_view value) {
  // Example: UTF-8''na%C3%AFve.txt gives charset "UTF-8", skips the empty language, and decodes
  // the rest to "naïve.txt".
  value = strip_quotes(unicode::trim_white_space(value));
  std::string_view charset = "utf-8";
  std::string_view text = value;
  const std::size_t first = value.find('\'');
  // With fewer than two single quotes, the whole value is read as percent-encoded UTF-8.
  if (first != std::string_view::npos) {
    const std::size_t second = value.find('\'', first + 1);
    if (second != std::string_view::npos) {
      charset = value.substr(0, first);
      text = value.substr(second + 1);
    }
  }
  const std::string bytes = percent_decode_raw(text);
  // Only these two charset names, in any ASCII case, are read as Latin-1; any other charset is
  // read as UTF-8 with ill-formed bytes replaced.
  const bool latin1 = ascii::iequals(charset, "latin1") || ascii::iequals(charset, "iso-8859-1");
  return accepted(sanitize_filename(latin1 ? latin1_to_utf8(bytes) : utf8_lossy(bytes)));
}

}  // namespace

// An empty value gives no parameters. A leading ";" gives an empty first one, and whitespace
// around each entry is left for the caller to trim. For example, a="x;y"; b splits into a="x;y"
// and " b".
std::vector<std::string_view> split_cd_params(std::string_view value) {
  std::vector<std::string_view> params;
  bool in_quotes = false;
  std::size_t start = 0;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '"') {
      in_quotes = !in_quotes;
    } else if (value[i] == ';' && !in_quotes) {
      params.push_back(value.substr(start, i - start));
      start = i + 1;
    }
  }
  if (start < value.size()) params.push_back(value.substr(start));
  return params;
}

std::string percent_decode_raw(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    // A '%' in either of the last two positions cannot carry two digits and is copied as is, so
    // "%4" stays "%4".
    if (text[i] != '%' || i + 2 >= text.size()) {
      out.push_back(text[i]);
      ++i;
    } else if (hex::is_digit(text[i + 1]) && hex::is_digit(text[i + 2])) {
      out.push_back(
          static_cast<char>(hex::digit_value(text[i + 1]) * 16 + hex::digit_value(text[i + 2])));
      i += 3;
    } else {
      // The three bytes are copied unchanged and scanning resumes after them, so "%zz1" gives
      // "%zz1".
      out.append(text.substr(i, 3));
      i += 3;
    }
  }
  return out;
}

std::optional<std::string> extract_filename_from_cd(std::string_view value) {
  static constexpr std::string_view kExtended = "filename*=";
  static constexpr std::string_view kPlain = "filename=";
  std::optional<std::string> extended, plain;
  // A later accepted "filename*=" replaces an earlier one. For "filename=", the first parameter
  // whose name is accepted is kept.
  for (std::string_view param : split_cd_params(value)) {
    param = unicode::trim_white_space(param);
    if (ascii::istarts_with(param, kExtended)) {
      if (auto name = extended_name(param.substr(kExtended.size()))) extended = std::move(name);
    } else if (ascii::istarts_with(param, kPlain) && !plain) {
      const std::string_view raw =
          strip_quotes(unicode::trim_white_space(param.substr(kPlain.size())));
      // The plain form is not percent-decoded; its bytes go to sanitize_filename as they stand.
      plain = accepted(sanitize_filename(raw));
    }
  }
  if (extended) return extended;
  return plain;
}

}  // namespace dz
