/*
 * Tests the text forms of DownloadItem: state_file_text, the indented saved list, and
 * to_json_value with to_compact_text, the compact command answer. They also test read_state_file
 * and read_download_item, which read that list or a single value back. The readers enforce exact
 * types, a single top-level array and a depth bound, and their errors name the fault and its path,
 * such as [0].chunks[0].start_byte. sample_item_json and sample_item supply one base item, and
 * each case changes a single field of it.
 */
#include "models/download_item.h"
#include "base/json_text.h"
#include "store/state_file_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

namespace {

using nlohmann::json;

// A valid item in object form with one chunk; cases change one thing.
json sample_item_json() {
  // Has neither file_created nor resume_validator, so reading it takes the derived file_created
  // and no validator; downloaded_bytes and the chunk's current_byte are both 40.
  return json::parse(R"({
    "id": "7c3a2a4e-3c1b-4d6e-9a0b-2f6d8e1c5b7a",
    "url": "https://example.test/file.bin",
    "filename": "file.bin",
    "save_path": "/tmp/file.bin",
    "total_bytes": 100,
    "downloaded_bytes": 40,
    "speed_bps": 12.5,
    "eta_seconds": 5,
    "status": "Paused",
    "error_message": null,
    "chunks_count": 1,
    "supports_ranges": true,
    "chunks": [{"index": 0, "start_byte": 0, "end_byte": 99, "current_byte": 40,
                "speed_bps": 0.0, "status": "Pending"}],
    "scheduled_at": null,
    "created_at": 1700000000000,
    "completed_at": null,
    "checksum_sha256": null,
    "checksum_md5": null
  })");
}

// Values that stress the writer: quote, backslash and tab in the names, the largest u64 in
// total_bytes, a negative scheduled_at, and a current_byte of 100 past end_byte 99; file_created
// is left at its default, written as false.
dz::DownloadItem sample_item() {
  dz::DownloadItem item;
  item.id = "7c3a2a4e-3c1b-4d6e-9a0b-2f6d8e1c5b7a";
  item.url = "https://example.test/a?b=1&c=/d";
  item.filename = "Caf\xC3\xA9 \"q\" \\ \t.bin";
  item.save_path = "/home/u/Downloads/Caf\xC3\xA9 \"q\" \\ \t.bin";
  item.total_bytes = 18446744073709551615ull;
  item.downloaded_bytes = 0;
  item.speed_bps = 1536.25;
  item.eta_seconds = 7;
  item.status = dz::DownloadStatus::Downloading;
  item.error_message = std::nullopt;
  item.chunks_count = 1;
  item.supports_ranges = false;
  item.chunks = {{0, 0, 99, 100, 0.5, dz::ChunkStatus::Completed}};
  item.scheduled_at = -5;
  item.created_at = 1700000000123;
  item.completed_at = std::nullopt;
  item.checksum_sha256 = "ab";
  item.checksum_md5 = std::nullopt;
  return item;
}

// Wraps the changed item in a one-element array, so every error path in these tests starts with
// [0].
std::string state_text_with(const std::function<void(json&)>& change) {
  json item = sample_item_json();
  change(item);
  return json::array({item}).dump();
}

// Two-space indentation with keys in declaration order and file_created last; quote, backslash and
// tab are escaped, while the non-ASCII bytes are written as they are.
TEST(StateFileText, WritesTheListIndentedInDeclarationOrder) {
  const std::string expected = R"([
  {
    "id": "7c3a2a4e-3c1b-4d6e-9a0b-2f6d8e1c5b7a",
    "url": "https://example.test/a?b=1&c=/d",
    "filename": "Café \"q\" \\ \t.bin",
    "save_path": "/home/u/Downloads/Café \"q\" \\ \t.bin",
    "total_bytes": 18446744073709551615,
    "downloaded_bytes": 0,
    "speed_bps": 1536.25,
    "eta_seconds": 7,
    "status": "Downloading",
    "error_message": null,
    "chunks_count": 1,
    "supports_ranges": false,
    "chunks": [
      {
        "index": 0,
        "start_byte": 0,
        "end_byte": 99,
        "current_byte": 100,
        "speed_bps": 0.5,
        "status": "Completed"
      }
    ],
    "scheduled_at": -5,
    "created_at": 1700000000123,
    "completed_at": null,
    "checksum_sha256": "ab",
    "checksum_md5": null,
    "file_created": false
  }
])";
  EXPECT_EQ(dz::state_file_text({sample_item()}), expected);
}

TEST(StateFileText, IsTheEntriesJoinedInsideTheBrackets) {
  dz::DownloadItem second = sample_item();
  second.id = "second";
  second.chunks.clear();
  const std::vector<dz::DownloadItem> items = {sample_item(), second};
  // Entries are joined by a bare comma because each entry text begins with its own newline and
  // indentation, and only the list's closing bracket follows "\n".
  EXPECT_EQ(dz::state_file_text(items), "[" + dz::state_file_entry_text(items[0]) + "," +
                                            dz::state_file_entry_text(items[1]) + "\n]");
  EXPECT_EQ(dz::state_file_text({second}), "[" + dz::state_file_entry_text(second) + "\n]");
}

TEST(StateFileText, EmptyListIsTwoCharactersAndEmptyChunksAnEmptyArray) {
  // An empty list has no newline before its bracket, unlike the "\n]" that closes a non-empty one.
  EXPECT_EQ(dz::state_file_text({}), "[]");
  dz::DownloadItem item = sample_item();
  item.chunks.clear();
  EXPECT_NE(dz::state_file_text({item}).find("\n    \"chunks\": [],\n"), std::string::npos);
}

TEST(StateFileText, ReadsBackWhatItWrites) {
  dz::DownloadItem item = sample_item();
  // 0.1 has no exact binary form, the control byte must be escaped, and 1e300 is a large finite
  // value; all of them must survive a round trip.
  item.speed_bps = 0.1;
  item.error_message = "Chunk 2 failed: \x01 odd";
  item.chunks.push_back({1, 100, 199, 150, 1e300, dz::ChunkStatus::Failed});
  dz::DownloadItem second;
  second.id = "other";
  auto read = dz::read_state_file(dz::state_file_text({item, second}));
  ASSERT_TRUE(read.ok()) << read.error();
  ASSERT_EQ(read->size(), 2u);
  // Whole-item equality, so every field, including the default-constructed second item, reads back
  // unchanged.
  EXPECT_EQ((*read)[0], item);
  EXPECT_EQ((*read)[1], second);
}

TEST(DownloadItemJson, CompactFormHasNoWhiteSpaceAndAbsentItemIsNull) {
  dz::DownloadItem item = sample_item();
  item.filename = "a b";
  const std::string compact = dz::to_compact_text(dz::to_json_value(item));
  EXPECT_EQ(compact.find('\n'), std::string::npos);
  // rfind with position 0 is a prefix test: the compact form opens with id and then url, with no
  // spaces.
  EXPECT_EQ(compact.rfind("{\"id\":\"7c3a2a4e-3c1b-4d6e-9a0b-2f6d8e1c5b7a\",\"url\":", 0), 0u);
  EXPECT_EQ(dz::to_compact_text(dz::to_json_value(std::optional<dz::DownloadItem>{})), "null");
  EXPECT_EQ(dz::to_compact_text(dz::to_json_value(std::vector<dz::DownloadItem>{})), "[]");
}

// JSON has no infinity or NaN, and null is no number to the reader: each is written as the
// nearest number the reader takes, in every text, and a saved list reads back.
TEST(DownloadItemJson, NonFiniteSpeedIsWrittenAsANumberTheReaderTakes) {
  // Infinity reads back as the largest double, minus infinity as the lowest, and NaN as 0.0.
  constexpr double kInf = std::numeric_limits<double>::infinity();
  const struct {
    double speed;
    double read_back;
  } cases[] = {{kInf, std::numeric_limits<double>::max()},
               {-kInf, std::numeric_limits<double>::lowest()},
               {std::nan(""), 0.0}};
  for (const auto& c : cases) {
    dz::DownloadItem item = sample_item();
    item.speed_bps = c.speed;
    item.chunks.at(0).speed_bps = c.speed;
    // All three writers are checked, and both spellings of null are searched because the compact
    // form has no space after the colon and the state file has one.
    for (const std::string& text : {dz::to_compact_text(dz::to_json_value(item)),
                                    dz::downloads_json_text({item}), dz::state_file_text({item})}) {
      EXPECT_EQ(text.find("\"speed_bps\":null"), std::string::npos) << text;
      EXPECT_EQ(text.find("\"speed_bps\": null"), std::string::npos) << text;
    }
    const auto read = dz::read_state_file(dz::state_file_text({item}));
    ASSERT_TRUE(read.ok()) << c.speed << ": " << read.error();
    // Exact equality: the number written for infinity must read back as precisely the largest
    // double.
    EXPECT_EQ(read->at(0).speed_bps, c.read_back);
    EXPECT_EQ(read->at(0).chunks.at(0).speed_bps, c.read_back);
  }
}

TEST(ReadStateFile, MissingOptionalFieldsReadAsAbsent) {
  auto read = dz::read_state_file(state_text_with([](json& item) {
    for (const char* key :
         {"error_message", "scheduled_at", "completed_at", "checksum_sha256", "checksum_md5"}) {
      item.erase(key);
    }
  }));
  ASSERT_TRUE(read.ok()) << read.error();
  const dz::DownloadItem& item = read->at(0);
  // Removing only the optional keys leaves the required fields read as before, as the two checks
  // below show.
  EXPECT_FALSE(item.error_message || item.scheduled_at || item.completed_at ||
               item.checksum_sha256 || item.checksum_md5);
  EXPECT_EQ(item.status, dz::DownloadStatus::Paused);
  EXPECT_EQ(item.chunks.at(0).current_byte, 40u);
}

// Whether the download created its file: stored in the state file only; a file written before
// the key existed says so through a download that had started.
TEST(ReadStateFile, FileCreatedIsReadOrTakenFromWhetherTheDownloadHadStarted) {
  struct Case {
    const char* name;
    std::function<void(json&)> change;
    bool file_created;
  };
  // Erases file_created before the case's own change; on this sample the key is absent already, so
  // the erase only guards against a later sample that adds it.
  auto without_key = [](std::function<void(json&)> then) {
    return [then](json& item) {
      item.erase("file_created");
      then(item);
    };
  };
  auto not_started = [](json& item) {
    item["downloaded_bytes"] = 0;
    item["chunks"][0]["current_byte"] = 0;
  };
  const Case cases[] = {
      {"written true", [](json& item) { item["file_created"] = true; }, true},
      {"written false, bytes counted", [](json& item) { item["file_created"] = false; }, false},
      {"older file, bytes counted", without_key([](json&) {}), true},
      {"older file, paused before any byte", without_key(not_started), false},
      {"older file, chunk position only",
       without_key([](json& item) { item["downloaded_bytes"] = 0; }), true},
      {"older file, Completed", without_key([&](json& item) {
         not_started(item);
         item["status"] = "Completed";
       }),
       true},
      {"older file, Downloading", without_key([&](json& item) {
         not_started(item);
         item["status"] = "Downloading";
       }),
       true},
      {"older file, Failed before any byte", without_key([&](json& item) {
         not_started(item);
         item["status"] = "Failed";
       }),
       false},
  };
  for (const auto& c : cases) {
    auto read = dz::read_state_file(state_text_with(c.change));
    ASSERT_TRUE(read.ok()) << c.name << ": " << read.error();
    EXPECT_EQ(read->at(0).file_created, c.file_created) << c.name;
  }

  auto wrong_type =
      dz::read_state_file(state_text_with([](json& item) { item["file_created"] = 1; }));
  EXPECT_FALSE(wrong_type.ok());

  dz::DownloadItem item = sample_item();
  item.file_created = true;
  EXPECT_EQ(dz::to_compact_text(dz::to_json_value(item)).find("file_created"), std::string::npos)
      << "not part of what the commands answer";
  EXPECT_NE(dz::state_file_text({item}).find("\"file_created\": true"), std::string::npos);
}

// The validator of the bytes' version: in the state file only, after the other fields, and only
// when there is one, so the text of a list without validators stays as it was.
TEST(ReadStateFile, ResumeValidatorIsKeptInTheStateFileOnly) {
  const dz::DownloadItem older = sample_item();
  const std::string older_text = dz::state_file_text({older});
  EXPECT_EQ(older_text.find("resume_validator"), std::string::npos);
  auto read_older = dz::read_state_file(older_text);
  ASSERT_TRUE(read_older.ok()) << read_older.error();
  EXPECT_EQ(read_older->at(0).resume_validator, std::nullopt);
  // Rewriting what was read reproduces the text byte for byte when no validator is set.
  EXPECT_EQ(dz::state_file_text(*read_older), older_text);

  // A quoted tag and a plain text with commas and spaces; both must be escaped through JSON and
  // come back equal.
  for (const std::string validator : {R"("5f2a-1c")", "Tue, 15 Dec 2026 01:00:00 GMT"}) {
    dz::DownloadItem item = sample_item();
    item.resume_validator = validator;
    const std::string text = dz::state_file_text({item});
    // The validator is the last key, after file_created, and is written through the same JSON
    // escaping as json(validator).dump().
    const std::string tail =
        "\"file_created\": false,\n    \"resume_validator\": " + json(validator).dump() +
        "\n  }\n]";
    EXPECT_TRUE(text.ends_with(tail)) << text;
    auto read = dz::read_state_file(text);
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(read->at(0), item);
    EXPECT_EQ(dz::to_compact_text(dz::to_json_value(item)).find("resume_validator"),
              std::string::npos)
        << "not part of what the commands answer";
  }
  // A present null is rejected, so leaving the key out is the only way to say there is no
  // validator.
  EXPECT_FALSE(dz::read_state_file(state_text_with([](json& item) {
                 item["resume_validator"] = nullptr;
               })).ok());
  EXPECT_FALSE(
      dz::read_state_file(state_text_with([](json& item) { item["resume_validator"] = 5; })).ok());
}

// Only the required keys are listed; the optional ones, file_created and resume_validator, may be
// left out, as other tests show.
TEST(ReadStateFile, EveryMissingRequiredFieldFailsTheWholeFile) {
  for (const char* key :
       {"id", "url", "filename", "save_path", "total_bytes", "downloaded_bytes", "speed_bps",
        "eta_seconds", "status", "chunks_count", "supports_ranges", "chunks", "created_at"}) {
    auto read = dz::read_state_file(state_text_with([key](json& item) { item.erase(key); }));
    ASSERT_FALSE(read.ok()) << key;
    EXPECT_EQ(read.error(), std::string("missing field `") + key + "` at [0]");
  }
  for (const char* key :
       {"index", "start_byte", "end_byte", "current_byte", "speed_bps", "status"}) {
    auto read =
        dz::read_state_file(state_text_with([key](json& item) { item["chunks"][0].erase(key); }));
    ASSERT_FALSE(read.ok()) << key;
    // Chunk fields report their full path, here [0].chunks[0], after the backquoted key.
    EXPECT_EQ(read.error(), std::string("missing field `") + key + "` at [0].chunks[0]");
  }
}

struct ValueCase {
  const char* name;
  const char* key;    // field of the item, or "chunk.<field>" for the first chunk
  const char* value;  // JSON text placed under the key
  bool reads;
};

TEST(ReadStateFile, FieldTypesAreStrict) {
  // Integer fields take only plain integer text: 8.0 and 1e2 fail even though their values are
  // whole. A status is either its exact name or an object whose one member is that name with null.
  const ValueCase cases[] = {
      {"u64 maximum", "total_bytes", "18446744073709551615", true},
      {"u64 above maximum", "total_bytes", "18446744073709551616", false},
      {"u64 negative", "total_bytes", "-1", false},
      {"u64 with fraction", "chunks_count", "8.0", false},
      {"u64 with exponent", "chunks_count", "1e2", false},
      {"u64 as string", "chunks_count", "\"4\"", false},
      {"u64 as bool", "eta_seconds", "true", false},
      {"u64 null", "downloaded_bytes", "null", false},
      {"i64 minimum", "created_at", "-9223372036854775808", true},
      {"i64 maximum", "created_at", "9223372036854775807", true},
      {"i64 above maximum", "created_at", "9223372036854775808", false},
      {"i64 below minimum", "created_at", "-9223372036854775809", false},
      {"i64 with fraction", "created_at", "1.5", false},
      {"optional i64 negative", "scheduled_at", "-1", true},
      {"optional i64 as string", "completed_at", "\"1\"", false},
      {"f64 integer", "speed_bps", "3", true},
      {"f64 negative exponent", "speed_bps", "-2.5e-3", true},
      {"f64 as string", "speed_bps", "\"1.0\"", false},
      {"f64 null", "speed_bps", "null", false},
      {"bool as number", "supports_ranges", "1", false},
      {"bool null", "supports_ranges", "null", false},
      {"text as number", "filename", "5", false},
      {"text null", "filename", "null", false},
      {"optional text", "error_message", "\"boom\"", true},
      {"optional text as number", "error_message", "5", false},
      {"chunk list null", "chunks", "null", false},
      {"chunk list as object", "chunks", "{}", false},
      {"chunk list empty", "chunks", "[]", true},
      {"status exact", "status", "\"Scheduled\"", true},
      {"status lower case", "status", "\"queued\"", false},
      {"status upper case", "status", "\"QUEUED\"", false},
      {"status unknown", "status", "\"Stopped\"", false},
      {"status as one-member object", "status", R"({"Queued":null})", true},
      {"status object with value", "status", R"({"Queued":1})", false},
      {"status object with two members", "status", R"({"Queued":null,"Paused":null})", false},
      {"status as number", "status", "0", false},
      {"chunk status exact", "chunk.status", "\"Downloading\"", true},
      {"chunk status lower case", "chunk.status", "\"pending\"", false},
      {"chunk status as object", "chunk.status", R"({"Failed":null})", true},
      {"chunk u64 negative", "chunk.end_byte", "-1", false},
      {"chunk f64 as bool", "chunk.speed_bps", "false", false},
  };
  for (const auto& c : cases) {
    auto read = dz::read_state_file(state_text_with([&c](json& item) {
      const std::string key = c.key;
      json value = json::parse(c.value);
      // "chunk." is six characters long, so substr(6) turns "chunk.end_byte" into "end_byte",
      // which is then set on the first chunk.
      if (key.rfind("chunk.", 0) == 0) {
        item["chunks"][0][key.substr(6)] = value;
      } else {
        item[key] = value;
      }
    }));
    // read converts to bool the same way ok() does; the error text is added only on failure.
    EXPECT_EQ(read.ok(), c.reads) << c.name << (read ? "" : ": " + read.error());
  }
}

TEST(ReadStateFile, NumberBeyondDoubleRangeFails) {
  std::string text = state_text_with([](json& item) { item["speed_bps"] = 12345.5; });
  // A json double cannot hold 1e400, so the number is spliced into the dumped text; "12345.5" is
  // seven characters.
  text.replace(text.find("12345.5"), 7, "1e400");
  EXPECT_FALSE(dz::read_state_file(text).ok());

  json item = sample_item_json();
  item["speed_bps"] = std::numeric_limits<double>::infinity();
  // A value that is already parsed is also checked to be finite.
  EXPECT_FALSE(dz::read_download_item(item).ok());
}

TEST(ReadStateFile, ReadsValuesAsWritten) {
  auto read = dz::read_state_file(state_text_with([](json& item) {
    item["status"] = json::parse(R"({"Queued":null})");
    item["created_at"] = json::parse("-9223372036854775808");
    // The reader does not check fields against each other: a count that differs from the chunk
    // list and a position past the end are both kept.
    item["chunks_count"] = 7;                  // differs from the chunk list: read as written
    item["chunks"][0]["current_byte"] = 1000;  // beyond end_byte: read as written
  }));
  ASSERT_TRUE(read.ok()) << read.error();
  const dz::DownloadItem& item = read->at(0);
  EXPECT_EQ(item.status, dz::DownloadStatus::Queued);
  EXPECT_EQ(item.created_at, std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(item.chunks_count, 7u);
  EXPECT_EQ(item.chunks.at(0).current_byte, 1000u);
}

TEST(ReadStateFile, SkipsUnknownKeysWhateverTheirValue) {
  auto read = dz::read_state_file(state_text_with([](json& item) {
    // Unknown keys are skipped whatever their shape, and key matching is case-sensitive, so
    // "Status" leaves the real status untouched.
    item["added_by_later_version"] = json::parse(R"({"nested":[1,{"x":null}]})");
    item["another"] = json::array({1, 2});
    item["Status"] = "not the status field";
    item["chunks"][0]["extra"] = nullptr;
  }));
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(read->at(0).status, dz::DownloadStatus::Paused);
}

TEST(ReadStateFile, AcceptsTheArrayFormOfItemsAndChunksWithExactCounts) {
  // The positional form lists the fields in declaration order, with 6 chunk elements and 18 item
  // elements; index 12 holds the chunks and 14 created_at.
  json chunk = json::array({0, 0, 99, 40, 0.0, "Pending"});
  json item = json::array({"id", "u", "f", "/p", 100, 40, 0.0, 0, "Paused", nullptr, 1, true,
                           json::array({chunk}), nullptr, 5, nullptr, nullptr, nullptr});
  auto read = dz::read_state_file(json::array({item}).dump());
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(read->at(0).filename, "f");
  EXPECT_EQ(read->at(0).chunks.at(0).end_byte, 99u);

  json short_item = item;
  // Dropping the last element leaves 17, and the next case's push_back makes 19; both fail, so the
  // count must be exact.
  short_item.erase(17);
  EXPECT_FALSE(dz::read_state_file(json::array({short_item}).dump()).ok());
  json long_item = item;
  long_item.push_back(nullptr);
  EXPECT_FALSE(dz::read_state_file(json::array({long_item}).dump()).ok());
  json long_chunk_item = item;
  // A chunk with a seventh element fails just as an item of the wrong length does.
  long_chunk_item[12][0].push_back(1);
  EXPECT_FALSE(dz::read_state_file(json::array({long_chunk_item}).dump()).ok());
  json null_required = item;
  null_required[14] = nullptr;  // created_at
  EXPECT_FALSE(dz::read_state_file(json::array({null_required}).dump()).ok());
}

TEST(ReadStateFile, DocumentMustBeOneArray) {
  const std::string item = sample_item_json().dump();
  struct DocCase {
    const char* name;
    std::string text;
    bool reads;
    std::size_t count;
  };
  const DocCase cases[] = {
      {"empty list", "[]", true, 0},
      {"white space after the list", "[" + item + "]  \n\r\t", true, 1},
      {"a single object", item, false, 0},
      {"a number", "3", false, 0},
      {"empty text", "", false, 0},
      {"byte-order mark", "\xEF\xBB\xBF[]", false, 0},
      {"trailing comma", "[" + item + "],", false, 0},
      {"second document", "[][]", false, 0},
      {"a list of numbers", "[1]", false, 0},
      {"duplicate key in an item", "[" + item.substr(0, item.size() - 1) + ",\"url\":\"x\"}]",
       false, 0},
  };
  for (const auto& c : cases) {
    auto read = dz::read_state_file(c.text);
    EXPECT_EQ(read.ok(), c.reads) << c.name << (read ? "" : ": " + read.error());
    if (read.ok()) {
      EXPECT_EQ(read->size(), c.count) << c.name;
    }
  }
}

TEST(ReadStateFile, MessageSaysWhatAndWhere) {
  auto read = dz::read_state_file(
      state_text_with([](json& item) { item["chunks"][0]["start_byte"] = -1; }));
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error(),
            "invalid type: number -1, expected an unsigned 64-bit integer at "
            "[0].chunks[0].start_byte");

  auto status = dz::read_state_file(state_text_with([](json& item) { item["status"] = "queued"; }));
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().rfind("unknown variant `queued`", 0), 0u) << status.error();

  std::string signed_zero = state_text_with([](json&) {});
  // "\"total_bytes\":100" is 17 characters long; -0 is refused as an unsigned value even though it
  // equals zero, and the message prints it as -0.
  signed_zero.replace(signed_zero.find("\"total_bytes\":100"), 17, "\"total_bytes\":-0");
  EXPECT_EQ(dz::read_state_file(signed_zero).error(),
            "invalid type: number -0, expected an unsigned 64-bit integer at [0].total_bytes");

  // The first fault in the text, not the first key in alphabetical order.
  EXPECT_EQ(dz::read_state_file(R"([{"url":5,"filename":5}])").error(),
            "invalid type: number 5, expected a string at [0].url");
}

TEST(ReadStateFile, NestingDeeperThanTheRecordsNeedFails) {
  // An unknown member of an item, `levels` arrays deep; the list and the item are two levels.
  auto with_unknown_member = [](int levels) {
    std::string text = state_text_with([](json&) {});
    // Position 2 lies just inside "[{", so the unknown member comes first in the item.
    return text.insert(2, "\"later\":" + std::string(levels, '[') + std::string(levels, ']') + ",");
  };
  // 62 arrays plus the list and the item make 64 levels, which is accepted; 63 makes 65, which
  // fails.
  EXPECT_TRUE(dz::read_state_file(with_unknown_member(62)).ok());
  // A depth of 100000 must fail with the same message as one level too many.
  for (const int levels : {63, 100'000}) {
    auto read = dz::read_state_file(with_unknown_member(levels));
    ASSERT_FALSE(read.ok()) << levels;
    EXPECT_EQ(read.error(), "nesting deeper than 64 levels") << levels;
  }
}

TEST(ReadDownloadItem, ReadsAnArgumentValueWithTheSameRules) {
  auto ok = dz::read_download_item(sample_item_json());
  ASSERT_TRUE(ok.ok()) << ok.error();
  EXPECT_EQ(ok->downloaded_bytes, 40u);

  json item = sample_item_json();
  item["total_bytes"] = 8.0;
  // 8.0 fails here as it does in the file, and a string is not an item at all.
  EXPECT_FALSE(dz::read_download_item(item).ok());
  EXPECT_FALSE(dz::read_download_item(json("text")).ok());
}

}  // namespace
