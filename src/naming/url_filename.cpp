/*
 * Names a download after its URL's last path segment, trimmed of white space and sanitized, or a
 * numbered fallback name when parsing fails or nothing is left.
 */
#include "naming/url_filename.h"

#include "base/unicode.h"
#include "naming/sanitize_filename.h"
#include "naming/url.h"

namespace dz {

std::string extract_filename_from_url(std::string_view url, std::uint64_t n) {
  const std::optional<Url> parsed = parse_url(url);
  if (parsed) {
    // Null for an opaque-path URL such as "mailto:x@y", which then gets the fallback.
    const std::vector<std::string>* segments = parsed->path_segments();
    if (segments && !segments->empty()) {
      const std::string_view last = unicode::trim_white_space(segments->back());
      if (!last.empty()) return sanitize_filename(last);
    }
  }
  // For n = 7 this gives "download_7.bin".
  return "download_" + std::to_string(n) + ".bin";
}

}  // namespace dz
