/*
 * Checks the retry helpers against the default TransferTimings: how long each retry waits and
 * which HTTP statuses count as busy.
 */
#include "transfer/retry_rules.h"

#include <gtest/gtest.h>

namespace {

using std::chrono::milliseconds;

TEST(RetryRules, WaitsGrowPerRetryWithTheProductTimings) {
  const dz::TransferTimings timings;  // the product's values
  struct Case {
    std::uint64_t retry;
    milliseconds backoff;
    milliseconds busy;
  };
  // Backoff doubles from 500 ms and stops at 4000 ms from retry 4 on, while the busy wait grows by
  // 1000 ms per retry, so retry 5 waits 5000 ms.
  const Case cases[] = {
      {1, milliseconds(500), milliseconds(1000)},  {2, milliseconds(1000), milliseconds(2000)},
      {3, milliseconds(2000), milliseconds(3000)}, {4, milliseconds(4000), milliseconds(4000)},
      {5, milliseconds(4000), milliseconds(5000)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dz::backoff_delay(c.retry, timings), c.backoff) << c.retry;
    EXPECT_EQ(dz::busy_delay(c.retry, timings), c.busy) << c.retry;
  }
}

TEST(RetryRules, BusyStatusesAreTooManyRequestsAndServerErrors) {
  // 429 and every status from 500 to 599 are busy. 428, 430, 499 and 600 sit just outside those
  // ranges.
  for (long status : {429L, 500L, 503L, 599L}) EXPECT_TRUE(dz::is_busy_status(status)) << status;
  for (long status : {200L, 206L, 404L, 416L, 428L, 430L, 499L, 600L}) {
    EXPECT_FALSE(dz::is_busy_status(status)) << status;
  }
}

}  // namespace
