// The settings clamp: keeps loaded or newly given settings within their limits. Applied by the
// loader at start-up and by the settings update. Pure apart from the known-folder answer passed in.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "models/queue_settings.h"

namespace dz {

inline constexpr std::uint64_t kMaxConcurrentDownloadsLimit = 20;
inline constexpr std::uint64_t kDefaultChunksCountLimit = 32;

// max_concurrent_downloads into 1..20, default_chunks_count into 1..32, and a default_save_dir
// that is empty or only Unicode white space becomes `downloads_dir` as text ("." when there is
// none). Every other value stays exactly as given.
QueueSettings clamp_settings(QueueSettings settings,
                             const std::optional<std::filesystem::path>& downloads_dir);

}  // namespace dz
