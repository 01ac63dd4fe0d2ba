/*
 * Checks the compact JSON text of ProbeResult, GlobalStats and a vector of BatchUrlItem. Keys
 * follow the order of the fields given in each aggregate initializer, an empty optional is written
 * as null, and a vector becomes an array of objects with no spaces between items.
 */
#include "models/probe_result.h"

#include <gtest/gtest.h>

#include "base/json_text.h"
#include "models/batch_url_item.h"
#include "models/global_stats.h"

namespace {

// The three records that are only written: their compact command results, keys in order.
TEST(WrittenOnlyRecords, CompactFormsKeepDeclarationOrder) {
  dz::ProbeResult probe{"http://x/a", "a.zip", 0, false, 1, std::nullopt};
  EXPECT_EQ(dz::to_compact_text(dz::to_json_value(probe)),
            R"({"url":"http://x/a","filename":"a.zip","total_bytes":0,"supports_ranges":false,)"
            R"("suggested_chunks":1,"content_type":null})");
  // Once set, content_type is written as its string instead of null.
  probe.content_type = "application/zip";
  EXPECT_EQ(dz::to_json_value(probe)["content_type"], "application/zip");

  dz::GlobalStats stats{2.5, 1, 2, 3, 4};
  EXPECT_EQ(dz::to_compact_text(dz::to_json_value(stats)),
            R"({"total_speed_bps":2.5,"active_downloads_count":1,"queued_downloads_count":2,)"
            R"("completed_downloads_count":3,"total_downloaded_bytes":4})");

  // Each element gives url, filename and valid, in that order.
  std::vector<dz::BatchUrlItem> batch = {{"http://x/a", "a", true}, {"ftp://y", "y", false}};
  EXPECT_EQ(dz::to_compact_text(dz::to_json_value(batch)),
            R"([{"url":"http://x/a","filename":"a","valid":true},)"
            R"({"url":"ftp://y","filename":"y","valid":false}])");
}

}  // namespace
