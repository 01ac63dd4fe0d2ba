// Content-Range of a 206 answer to a single byte range ("bytes 0-499/1234", "bytes 0-499/*"),
// which the transfers check before they write a byte of the body: a server that sends another
// range than the one asked for, or speaks of another file size, must not land in the file.
// Pure functions; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dz {

struct ContentRange {
  std::uint64_t first = 0;
  std::uint64_t last = 0;                   // inclusive, never below first
  std::optional<std::uint64_t> complete{};  // absent for "*"
};

// Parses a header value "bytes first-last/complete" (blanks around it allowed, the unit matched
// ASCII case-insensitively). Nothing when it is malformed, unsatisfied ("bytes */1234"), or when
// last is below first or not below a stated complete length.
std::optional<ContentRange> parse_content_range(std::string_view value);

// How a 206 answer's range relates to the asked one.
enum class RangeFit {
  Exact,    // the asked bytes
  Shorter,  // the asked start and the same file, but an earlier end: a server that caps its
            // answers; what it sent is good, the rest is to be asked for again
  Wrong,    // another start, another size, more bytes than asked, or no usable Content-Range
};

// How a 206 answer with `header` (absent when the answer carried none) fits the asked bytes
// `first` to `last` (absent: to the end) of a file of `total_bytes` (0: size unknown, any stated
// length fits). An open range ends at the last byte of the known size, else of the length the
// answer states.
RangeFit fit_content_range(const std::optional<ContentRange>& header, std::uint64_t first,
                           std::optional<std::uint64_t> last, std::uint64_t total_bytes);

// "bytes 0-499/1234" (or ".../*"), or "no usable Content-Range" when absent: the text for an
// error message, from the parsed numbers only, never the server's raw bytes.
std::string describe_content_range(const std::optional<ContentRange>& header);

}  // namespace dz
