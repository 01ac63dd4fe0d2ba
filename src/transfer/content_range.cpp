/*
 * Reads a Content-Range value into numbers, judges how a 206 answer's range fits the bytes that
 * were asked for, and turns a parsed range back into text. parse_content_range() gives the
 * ContentRange that fit_content_range() and describe_content_range() take, so neither of them ever
 * sees the server's raw text.
 */
#include "transfer/content_range.h"

#include <limits>

#include "base/ascii.h"

namespace dz {
namespace {

// Digits only, no sign, no overflow.
std::optional<std::uint64_t> number(std::string_view digits) {
  if (digits.empty()) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Rejects a digit that would carry n past the largest uint64_t: "18446744073709551616" fails
    // at its last digit 6, because n = 1844674407370955161 is above (max - 6) / 10 =
    // 1844674407370955160.
    if (n > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    n = n * 10 + digit;
  }
  return n;
}

}  // namespace

std::optional<ContentRange> parse_content_range(std::string_view value) {
  value = ascii::trim_blanks(value);
  constexpr std::string_view kUnit = "bytes";
  // A blank must follow the unit, so "bytesX" and a bare "bytes" are refused.
  if (value.size() <= kUnit.size() || !ascii::iequals(value.substr(0, kUnit.size()), kUnit) ||
      !ascii::is_blank(value[kUnit.size()])) {
    return std::nullopt;
  }
  value = ascii::trim_blanks(value.substr(kUnit.size()));
  const std::size_t dash = value.find('-');
  const std::size_t slash = value.find('/');
  if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash) {
    return std::nullopt;
  }
  const auto first = number(value.substr(0, dash));
  const auto last = number(value.substr(dash + 1, slash - dash - 1));
  if (!first || !last || *last < *first) return std::nullopt;
  ContentRange range{*first, *last, std::nullopt};
  const std::string_view complete = value.substr(slash + 1);
  if (complete != "*") {
    range.complete = number(complete);
    // The stated length must be above last: "0-1234/1234" names byte 1234 of a 1234-byte file and
    // is refused.
    if (!range.complete || *last >= *range.complete) return std::nullopt;
  }
  return range;
}

RangeFit fit_content_range(const std::optional<ContentRange>& header, std::uint64_t first,
                           std::optional<std::uint64_t> last, std::uint64_t total_bytes) {
  if (!header || header->first != first) return RangeFit::Wrong;
  if (total_bytes > 0 && header->complete && *header->complete != total_bytes) {
    return RangeFit::Wrong;
  }
  if (!last && total_bytes > 0) last = total_bytes - 1;
  // Of a size the download does not know, the answer's own length tells where the end is.
  if (!last && header->complete) last = *header->complete - 1;
  // With neither a known size nor a stated length, any end the answer names counts as exact.
  if (!last || header->last == *last) return RangeFit::Exact;
  return header->last < *last ? RangeFit::Shorter : RangeFit::Wrong;
}

std::string describe_content_range(const std::optional<ContentRange>& header) {
  if (!header) return "no usable Content-Range";
  return "bytes " + std::to_string(header->first) + "-" + std::to_string(header->last) + "/" +
         (header->complete ? std::to_string(*header->complete) : std::string("*"));
}

}  // namespace dz
