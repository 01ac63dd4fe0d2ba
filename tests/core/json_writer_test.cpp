/*
 * Proves that the texts written directly, the state file and the command list reply, equal byte
 * for byte what dumping an ordered document tree of the same records gives, and that the state
 * file reads back into equal records. varied_list builds eleven records that push names, numbers
 * and optional fields to their edges, and state_text_through_tree is the reference the state file
 * is held against.
 */
#include "base/json_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "base/json_text.h"
#include "models/download_item.h"
#include "store/state_file_text.h"

namespace {

using nlohmann::ordered_json;

// The list as a document tree, dumped: what the texts written directly must equal byte for byte.
std::string state_text_through_tree(const std::vector<dz::DownloadItem>& items) {
  ordered_json list = ordered_json::array();
  for (const auto& item : items) {
    ordered_json j = dz::to_json_value(item);
    // The state file adds file_created and, when set, file_identity after the fields from
    // to_json_value. Because ordered_json keeps insertion order, the direct writer must put them
    // last and in this order.
    j["file_created"] = item.file_created;
    if (item.file_identity) j["file_identity"] = dz::to_text(*item.file_identity);
    list.push_back(std::move(j));
  }
  return dz::to_indented_text(list);
}

dz::DownloadItem item_named(std::string name) {
  dz::DownloadItem item;
  item.id = "7c3a2a4e-3c1b-4d6e-9a0b-2f6d8e1c5b7a";
  item.url = "https://example.test/" + name;
  item.filename = name;
  item.save_path = "/downloads/" + name;
  return item;
}

// Names that need escaping or replacing, numbers at the edges of their forms, optional fields
// both ways, chunk lists empty and full.
std::vector<dz::DownloadItem> varied_list() {
  const std::vector<std::string> names = {
      "plain.bin",
      "\xd0\xbe\xd1\x82\xd1\x87\xd1\x91\xd1\x82 \xe6\x96\x87\xe4\xbb\xb6 \xf0\x9f\x98\x80.pdf",
      "",
      "quote\" backslash\\ slash/ del\x7f",
      std::string("controls \x01\x08\x09\x0a\x0c\x0d\x1f end") + std::string(1, '\0') + "nul",
      "bad \xff byte",
      "cut \xe2\x82",
      "overlong \xc0\xaf and surrogate \xed\xa0\x80",
      "above \xf4\x90\x80\x80 max",
      "\xe2\x82\xac at start",
  };
  const std::vector<double> speeds = {0.0,
                                      -0.0,
                                      12.5,
                                      0.1,
                                      1e-7,
                                      1e20,
                                      123456789012345678.0,
                                      5e-324,
                                      std::numeric_limits<double>::max(),
                                      std::nan(""),
                                      std::numeric_limits<double>::infinity()};
  std::vector<dz::DownloadItem> items;
  // The loop runs to the longer of the two lists: ten names and eleven speeds give eleven records,
  // and record 10 wraps back to names[0] with an infinite speed.
  for (std::size_t i = 0; i < names.size() || i < speeds.size(); ++i) {
    dz::DownloadItem item = item_named(names[i % names.size()]);
    item.speed_bps = speeds[i % speeds.size()];
    // Record 0 holds the largest uint64 total and record 1 the smallest int64 creation time, so
    // both integer forms are tested at their ends.
    item.total_bytes = i == 0 ? std::numeric_limits<std::uint64_t>::max() : i * 1000;
    item.downloaded_bytes = i * 10;
    item.eta_seconds = i;
    item.status = static_cast<dz::DownloadStatus>(i % 6);
    item.created_at = i == 1 ? std::numeric_limits<std::int64_t>::min() : 1700000000000 + i;
    item.supports_ranges = i % 2 == 0;
    item.file_created = i % 3 == 0;
    // Every third record gets an identity. Record 3's is then replaced by a default-built one, so
    // both a filled identity and an empty one are written.
    if (i % 3 == 0) item.file_identity = dz::FileIdentity{i, 1000 + i, i % 2, 1700000000000000000};
    if (i == 3) item.file_identity = dz::FileIdentity{};  // the name reserved, no file made yet
    // Odd records fill the optional fields. Their error text is another record's name (record 1
    // takes names[4]), so escaping is tested outside filename too.
    if (i % 2 == 1) {
      item.error_message = names[(i + 3) % names.size()];
      item.scheduled_at = -5;
      item.completed_at = std::numeric_limits<std::int64_t>::max();
      item.checksum_sha256 = std::string(64, 'f');
      item.checksum_md5 = "";
    }
    // Chunk counts cycle from 0 to 3, and each chunk's speed is offset from its record's, so chunk
    // speeds also reach NaN and infinity.
    item.chunks_count = i % 4;
    for (std::uint64_t c = 0; c < item.chunks_count; ++c) {
      item.chunks.push_back({c, c * 100, c * 100 + 99, c * 100 + 7, speeds[(i + c) % speeds.size()],
                             static_cast<dz::ChunkStatus>(c % 4)});
    }
    items.push_back(std::move(item));
  }
  return items;
}

TEST(DirectJsonText, StateFileMatchesTheDocumentTreeDumpByteForByte) {
  const auto items = varied_list();
  EXPECT_EQ(dz::state_file_text(items), state_text_through_tree(items));
  EXPECT_EQ(dz::state_file_text({}), state_text_through_tree({}));
  for (const auto& item : items) {
    // Each record is also checked alone, so a mismatch names the record that caused it.
    EXPECT_EQ(dz::state_file_text({item}), state_text_through_tree({item})) << item.filename;
  }
}

TEST(DirectJsonText, ListReplyMatchesTheCompactDumpOfTheTree) {
  const auto items = varied_list();
  // The list reply is compared with the plain to_json_value tree, which lacks the two state-only
  // fields, and an empty list must give exactly "[]".
  EXPECT_EQ(dz::downloads_json_text(items), dz::to_compact_text(dz::to_json_value(items)));
  EXPECT_EQ(dz::downloads_json_text({}), "[]");
}

TEST(DirectJsonText, StateFileReadsBackIntoTheSameRecords) {
  auto items = varied_list();
  // Only what survives a text round trip: valid UTF-8 and finite numbers.
  std::erase_if(items, [](const dz::DownloadItem& item) {
    if (!std::isfinite(item.speed_bps) ||
        item.filename.find_first_of("\xff\xc0\xe2\xf4\xed") != std::string::npos) {
      return true;
    }
    for (const auto& chunk : item.chunks) {
      if (!std::isfinite(chunk.speed_bps)) return true;
    }
    return item.error_message &&
           item.error_message->find_first_of("\xff\xc0\xe2\xf4\xed") != std::string::npos;
  });
  ASSERT_GE(items.size(), 3u);
  auto read = dz::read_state_file(dz::state_file_text(items));
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(*read, items);
}

}  // namespace
