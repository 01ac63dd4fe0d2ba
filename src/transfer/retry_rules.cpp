#include "transfer/retry_rules.h"

#include <algorithm>

namespace dz {

std::chrono::milliseconds backoff_delay(std::uint64_t retry, const TransferTimings& timings) {
  const std::uint64_t doublings = std::min<std::uint64_t>(retry == 0 ? 0 : retry - 1, 3);
  return timings.backoff_base * (std::int64_t{1} << doublings);
}

std::chrono::milliseconds busy_delay(std::uint64_t retry, const TransferTimings& timings) {
  // The counter never passes kRetryLimit before the wait, so this cannot overflow.
  return timings.busy_wait_unit * static_cast<std::int64_t>(std::min(retry, kRetryLimit));
}

}  // namespace dz
