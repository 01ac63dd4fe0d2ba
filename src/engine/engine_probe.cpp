/*
 * Asks a server about a URL with a HEAD and, when needed, a one-byte ranged GET, collecting what
 * each answer says in a Findings value that becomes the ProbeResult. Header values pass usable()
 * and numbers parse_u64, so malformed text reads as absent instead of failing the probe. The HEAD
 * counts only with a 2xx status; the GET mostly fills what is still missing, though a 206 sets
 * range support and its Content-Range total replaces the size. The probe fails only when neither
 * request got a 2xx answer.
 */
#include "engine/engine_probe.h"

#include <optional>
#include <string>

#include "base/ascii.h"
#include "base/unicode.h"
#include "naming/content_disposition.h"
#include "naming/url_filename.h"

namespace dz {

namespace {

using namespace std::chrono_literals;

// Usable header values are visible ASCII (tabs allowed); anything else is ignored.
bool usable(std::string_view value) {
  for (char ch : value) {
    const auto c = static_cast<unsigned char>(ch);
    // Tab passes; any other control byte, DEL or byte above 0x7E rejects the whole value.
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return false;
  }
  return true;
}

std::optional<std::string_view> usable_header(const HttpResponseHead& head, std::string_view name) {
  const auto value = head.header(name);
  if (!value || !usable(*value)) return std::nullopt;
  return value;
}

// An optional "+", then decimal digits only, within 64 bits.
std::optional<std::uint64_t> parse_u64(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Refuses before overflowing: for value 1844674407370955161, digit 5 gives the 64-bit maximum
    // but digit 6 fails, since (UINT64_MAX - 6) / 10 is 1844674407370955160.
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

bool is_success(long status) {
  return status >= 200 && status <= 299;
}

struct Findings {
  std::uint64_t size = 0;
  std::string filename;
  std::optional<std::string> content_type;
  bool supports_ranges = false;
  // Set by a 2xx from either request; a non-2xx GET may still supply a filename, yet the probe
  // fails without this.
  bool answered = false;
  std::optional<std::string> first_error;

  void read_content_length(const HttpResponseHead& head) {
    if (const auto value = usable_header(head, "Content-Length")) {
      // An unparsable length leaves the size untouched, so it still reads as unknown.
      if (const auto n = parse_u64(*value)) size = *n;
    }
  }
  void read_content_disposition(const HttpResponseHead& head) {
    if (const auto value = usable_header(head, "Content-Disposition")) {
      if (auto name = extract_filename_from_cd(*value)) filename = std::move(*name);
    }
  }
};

}  // namespace

HttpClientOptions probe_client_options() {
  HttpClientOptions options;
  options.user_agent = std::string(kDownloadUserAgent);
  options.max_redirects = 10;
  options.connect_timeout = 15s;
  options.read_timeout = 20s;
  options.total_timeout = 25s;
  return options;
}

std::uint64_t suggested_chunks(bool supports_ranges, std::uint64_t total_bytes) {
  // Thresholds are strict: 3'000'000 bytes gives 4, exactly 1'000'000 gives 2.
  if (!supports_ranges || total_bytes == 0) return 1;
  if (total_bytes > 50'000'000) return 8;
  if (total_bytes > 5'000'000) return 6;
  if (total_bytes > 1'000'000) return 4;
  return 2;
}

Result<ProbeResult> EngineProbe::probe(std::string_view url) const {
  const HttpClient& client = *client_;
  Findings found;

  const HttpResult head = client.perform({.method = HttpMethod::Head, .url = std::string(url)});
  if (!head.response) {
    found.first_error = head.error;
  } else if (is_success(head.response->status)) {
    const HttpResponseHead& h = *head.response;
    found.answered = true;
    if (const auto type = h.header("Content-Type")) {
      found.content_type = usable(*type) ? std::optional<std::string>(*type) : std::nullopt;
    }
    found.read_content_length(h);
    if (const auto ranges = usable_header(h, "Accept-Ranges")) {
      if (ascii::to_lower(*ranges).find("bytes") != std::string::npos) found.supports_ranges = true;
    }
    found.read_content_disposition(h);
  }

  // A reported size of 0 counts as unknown, so it also triggers the GET.
  if (found.size == 0 || !found.supports_ranges) {
    // Only the head matters; the body is never read.
    HttpHandler head_only;
    head_only.on_response = [](const HttpResponseHead&) { return HttpFlow::Stop; };
    const HttpResult get = client.perform(
        {.method = HttpMethod::Get, .url = std::string(url), .range = "0-0"}, head_only);
    if (!get.response) {
      if (!found.first_error) found.first_error = get.error;
    } else {
      const HttpResponseHead& g = *get.response;
      if (g.status == 206) {
        found.answered = true;
        found.supports_ranges = true;
        if (const auto range = usable_header(g, "Content-Range")) {
          // The total follows the last slash: "bytes 0-0/12345" gives 12345, while a "*" total
          // fails parsing and keeps the earlier size.
          const std::size_t slash = range->rfind('/');
          if (slash != std::string_view::npos) {
            if (const auto n = parse_u64(unicode::trim_white_space(range->substr(slash + 1)))) {
              found.size = *n;
            }
          }
        }
      } else if (is_success(g.status)) {
        found.answered = true;
        // A 200 means the server ignored the range: its Content-Length is the whole file, taken
        // only when the HEAD gave none.
        if (found.size == 0) found.read_content_length(g);
      }
      if (found.filename.empty()) found.read_content_disposition(g);
    }
  }

  if (!found.answered) {
    return Error{
        found.first_error.value_or("Failed to probe URL: connection could not be established")};
  }
  if (found.filename.empty()) found.filename = extract_filename_from_url(url, 1);
  return ProbeResult{
      .url = std::string(url),
      .filename = std::move(found.filename),
      .total_bytes = found.size,
      .supports_ranges = found.supports_ranges,
      .suggested_chunks = suggested_chunks(found.supports_ranges, found.size),
      .content_type = std::move(found.content_type),
  };
}

}  // namespace dz
