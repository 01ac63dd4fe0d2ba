// TransferTimings: every time a transfer waits for or measures, the transfer part of the manager's
// Timing (timing.h). The defaults are the product's values; tests hand the manager shorter ones so
// retries, back-offs and progress windows run in milliseconds. A plain value, copied by each run
// when it starts.
#pragma once

#include <chrono>

namespace dz {

struct TransferTimings {
  // Back-off after a failed request, a broken body or a short body: base × 2^min(n − 1, 3) for
  // the n-th retry (0.5, 1, 2, 4, 4 s).
  std::chrono::milliseconds backoff_base{500};
  // Wait after the n-th status 429 or 5xx: n × this (1 to 5 s).
  std::chrono::milliseconds busy_wait_unit{1000};
  // Shortest time between two progress reports of one stream; also the throttle's window.
  std::chrono::milliseconds progress_window{500};
  // Longest single sleep of the speed limit; the stop and the limit are looked at between slices.
  std::chrono::milliseconds throttle_slice{100};

  // The worker's HTTP client.
  std::chrono::milliseconds connect_timeout{15'000};
  std::chrono::milliseconds read_timeout{30'000};  // no byte for this long fails the body
  std::chrono::seconds tcp_keepalive{15};
};

}  // namespace dz
