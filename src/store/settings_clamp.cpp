/*
 * Keeps queue settings within their limits and fills a blank save folder from the known Downloads
 * folder.
 */
#include "store/settings_clamp.h"

#include <algorithm>

#include "base/path_text.h"
#include "base/unicode.h"

namespace dz {

QueueSettings clamp_settings(QueueSettings settings,
                             const std::optional<std::filesystem::path>& downloads_dir) {
  // For example, 0 becomes 1 and 50 becomes 20.
  settings.max_concurrent_downloads =
      std::clamp<std::uint64_t>(settings.max_concurrent_downloads, 1, kMaxConcurrentDownloadsLimit);
  settings.default_chunks_count =
      std::clamp<std::uint64_t>(settings.default_chunks_count, 1, kDefaultChunksCountLimit);
  if (unicode::is_blank(settings.default_save_dir)) {
    settings.default_save_dir = downloads_dir ? path_to_text(*downloads_dir) : std::string(".");
  }
  return settings;
}

}  // namespace dz
