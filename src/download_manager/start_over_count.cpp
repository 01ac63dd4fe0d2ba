/*
 * Per-download start-over counters behind one mutex: take() counts a start-over against a limit,
 * and clear() forgets ids.
 */
#include "download_manager/start_over_count.h"

namespace dz {

bool StartOverCount::take(const std::string& id, std::uint32_t limit) {
  std::lock_guard lock(mutex_);
  std::uint32_t& count = counts_[id];
  // With limit 3, the fourth take in a streak finds count 3 and refuses without counting.
  if (count >= limit) return false;
  ++count;
  return true;
}

void StartOverCount::clear(const std::string& id) {
  std::lock_guard lock(mutex_);
  counts_.erase(id);
}

void StartOverCount::clear(const std::vector<std::string>& ids) {
  std::lock_guard lock(mutex_);
  for (const auto& id : ids) counts_.erase(id);
}

}  // namespace dz
