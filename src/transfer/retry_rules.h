// The retry rules shared by the single stream and the chunk task: one retry counter per stream
// counts failed requests, busy answers, broken bodies and short bodies together; the stream gives
// up when the counter would pass kRetryLimit, and a window that brought more than
// kRetryResetBytes of new bytes (past the furthest position the stream had written) sets it back
// to 0. Pure functions; any thread.
#pragma once

#include <chrono>
#include <cstdint>

#include "transfer/transfer_timings.h"

namespace dz {

inline constexpr std::uint64_t kRetryLimit = 5;
inline constexpr std::uint64_t kRetryResetBytes = 262'144;

// Wait before the n-th retry (n from 1) after a request error, a broken body or a short body:
// base × 2^min(n − 1, 3).
std::chrono::milliseconds backoff_delay(std::uint64_t retry, const TransferTimings& timings);

// Wait before the n-th retry after status 429 or 5xx: n × the busy unit.
std::chrono::milliseconds busy_delay(std::uint64_t retry, const TransferTimings& timings);

// 429 Too Many Requests and every 5xx: worth asking again after a wait.
inline bool is_busy_status(long status) {
  return status == 429 || (status >= 500 && status <= 599);
}

}  // namespace dz
