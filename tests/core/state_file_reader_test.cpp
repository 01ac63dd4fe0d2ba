/*
 * Checks that the fast state-file reader either declines a text or reads exactly the items the
 * JSON-tree reader reads, and that `read_state_file` always reports the tree reader's verdict and
 * message. Texts come from three sources: the writer's output for sample items, one canonical item
 * edited by plain text substitution, and JSON trees of the writer's output with one field removed
 * or retyped. Every text passes through `expect_readers_agree`. The case table also pins which
 * texts the fast reader must take, which only the tree reader takes, and which both refuse.
 */
#include "store/state_file_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "models/download_item_fields.h"
#include "store/state_file_text.h"

namespace {

// Two items as the writer leaves them: escapes, non-ASCII text, the widest numbers, nulls.
std::vector<dz::DownloadItem> sample_items() {
  // The first item sets nearly every field to an extreme or awkward value, so the writer has to
  // escape text and print numbers at the edges of their types.
  dz::DownloadItem first;
  first.id = "7c3a2a4e-3c1b-4d6e-9a0b-2f6d8e1c5b7a";
  first.url = "https://example.test/a?b=1&c=/d";
  // Holds a quote, a backslash, a tab, a raw control byte and non-ASCII UTF-8 sequences, so each
  // kind of escape and multi-byte text goes through a write and a read.
  first.filename = "Caf\xC3\xA9 \"q\" \\ \t\x01 \xF0\x9F\x98\x80.bin";
  first.save_path = "/home/u/Downloads/" + first.filename;
  // The largest unsigned 64-bit value, 2^64 - 1, so a reader that parses sizes through a signed or
  // double type loses it.
  first.total_bytes = 18446744073709551615ull;
  first.downloaded_bytes = 40;
  first.speed_bps = 1536.25;
  first.eta_seconds = 7;
  first.status = dz::DownloadStatus::Paused;
  first.error_message = "line\nbreak";
  first.chunks_count = 2;
  first.supports_ranges = true;
  // Besides ordinary values, these two chunks carry a very small double (1e-300), so a round trip
  // must keep tiny magnitudes exact.
  first.chunks = {{0, 0, 99, 40, 0.5, dz::ChunkStatus::Pending},
                  {1, 100, 199, 200, 1e-300, dz::ChunkStatus::Completed}};
  // The smallest signed 64-bit value is written as max minus one, because the literal
  // 9223372036854775808 does not fit in a signed 64-bit type.
  first.scheduled_at = -9223372036854775807 - 1;
  first.created_at = 9223372036854775807;
  first.checksum_md5 = "d41d8cd98f00b204e9800998ecf8427e";
  first.file_created = true;
  first.file_identity = dz::FileIdentity{64769, 10953665, 4021839213, 1797233314129576357};

  // The second item keeps its defaults apart from id, status and speed, so the writer's null and
  // default output for unset fields is in the text too.
  dz::DownloadItem second;
  second.id = "b";
  second.status = dz::DownloadStatus::Scheduled;
  // A double near the top of the range; with 1e-300 above, both ends of the exponent range are
  // covered.
  second.speed_bps = 1e300;
  return {first, second};
}

// `text` with the first `from` replaced by `to`.
std::string replaced(std::string text, std::string_view from, std::string_view to) {
  // A pattern missing from the text means the case no longer edits what it claims to. That is
  // reported here, and the text comes back unchanged so the remaining checks still run.
  const auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// One canonical item, its first `from` replaced by `to`.
std::string item_text(std::string_view from = "", std::string_view to = "") {
  std::string text = R"({"id":"i","url":"u","filename":"f","save_path":"/p","total_bytes":100,)"
                     R"("downloaded_bytes":40,"speed_bps":12.5,"eta_seconds":5,"status":"Paused",)"
                     R"("error_message":null,"chunks_count":1,"supports_ranges":true,"chunks":[)"
                     R"({"index":0,"start_byte":0,"end_byte":99,"current_byte":40,)"
                     R"("speed_bps":0.0,"status":"Pending"}],"scheduled_at":null,)"
                     R"("created_at":1700000000000,"completed_at":null,"checksum_sha256":null,)"
                     R"("checksum_md5":null,"file_created":false})";
  // An empty `from` returns the canonical text directly; `find("")` would match at 0 and prepend
  // `to`.
  return from.empty() ? text : replaced(text, from, to);
}

// The readers expect a top-level array, so single-item cases are wrapped; a bare object is one of
// the refused cases.
std::string list_of(const std::string& item) {
  return "[" + item + "]";
}

// The fast reader may only decline, never read differently: what it takes, the tree reader takes
// with the same items (compared through the writer, so a sign of zero counts); and the reader
// callers use gives the tree reader's verdict and message either way.
void expect_readers_agree(const std::string& text, const std::string& name) {
  // The tree reader returns a result with `ok()`/`error()`. The fast one returns an optional that
  // is empty when it declines.
  const auto tree = dz::read_state_file_tree(text);
  const auto direct = dz::read_state_file_direct(text);
  if (direct) {
    // ASSERT leaves the helper on failure, so `*tree` below is only dereferenced once the tree
    // reader has succeeded.
    ASSERT_TRUE(tree.ok()) << name << ": the fast reader took what the tree reader refuses: "
                           << tree.error();
    EXPECT_EQ(*direct, *tree) << name;
    EXPECT_EQ(dz::state_file_text(*direct), dz::state_file_text(*tree)) << name;
  }
  const auto read = dz::read_state_file(text);
  // ASSERT here too, so `*read` and the error strings are only touched when both verdicts match.
  ASSERT_EQ(read.ok(), tree.ok()) << name;
  if (read.ok()) {
    EXPECT_EQ(dz::state_file_text(*read), dz::state_file_text(*tree)) << name;
  } else {
    EXPECT_EQ(read.error(), tree.error()) << name;
  }
}

// Fast: the fast reader takes the text. TreeOnly: valid JSON the fast reader declines and the tree
// reader takes. Refused: both readers reject it.
enum class Verdict { Fast, TreeOnly, Refused };

TEST(StateFileReader, AgreesWithTheTreeReader) {
  struct Case {
    const char* name;
    std::string text;
    Verdict verdict;
  };
  // The canonical item, reused unedited by the white-space, trailing-comma and one-object cases.
  const std::string item = item_text();
  // Each case edits one spot of the canonical item, so a verdict can only come from that edit.
  const Case cases[] = {
      // What the writer leaves, and other texts in the same form.
      {"the writer's text", dz::state_file_text(sample_items()), Verdict::Fast},
      {"empty list", "[]", Verdict::Fast},
      {"white space everywhere", " \n[ \t" + item + "\r\n ] \n", Verdict::Fast},
      {"keys reordered", list_of(item_text(R"({"id":"i","url":"u",)", R"({"url":"u","id":"i",)")),
       Verdict::Fast},
      {"optional keys left out",
       list_of(item_text(R"("scheduled_at":null,"created_at":1700000000000,"completed_at":null,)"
                         R"("checksum_sha256":null,"checksum_md5":null,)",
                         R"("created_at":1700000000000,)")),
       Verdict::Fast},
      {"file_created left out by a started item",
       list_of(item_text(R"(,"file_created":false)", "")), Verdict::Fast},
      {"file_created left out by a new item",
       list_of(replaced(replaced(item_text(R"(,"file_created":false)", ""),
                                 R"("downloaded_bytes":40)", R"("downloaded_bytes":0)"),
                        R"("current_byte":40)", R"("current_byte":0)")),
       Verdict::Fast},
      {"file identity",
       list_of(item_text(R"("file_created":false)",
                         R"("file_created":true,"file_identity":"2049:12:7:1700000000000000000")")),
       Verdict::Fast},
      {"file identity before the flag",
       list_of(item_text(R"("file_created":false)",
                         R"("file_identity":"0:0:0:0","file_created":true)")),
       Verdict::Fast},
      {"unreadable file identity",
       list_of(item_text(R"("file_created":false)", R"("file_identity":"12:-4:x")")),
       Verdict::Fast},
      {"integers as speeds", list_of(item_text(R"("speed_bps":12.5)", R"("speed_bps":-7)")),
       Verdict::Fast},
      {"signed zero as a speed", list_of(item_text(R"("speed_bps":12.5)", R"("speed_bps":-0)")),
       Verdict::Fast},
      {"signed zero as a time",
       list_of(item_text(R"("created_at":1700000000000)", R"("created_at":-0)")), Verdict::Fast},
      {"integer past 64 bits as a speed",
       list_of(item_text(R"("speed_bps":12.5)", R"("speed_bps":18446744073709551616)")),
       Verdict::Fast},
      {"exponents in speeds", list_of(item_text(R"("speed_bps":12.5)", R"("speed_bps":1.5E+3)")),
       Verdict::Fast},
      {"tiny speed", list_of(item_text(R"("speed_bps":12.5)", R"("speed_bps":2.5e-308)")),
       Verdict::Fast},
      {"escapes in text",
       list_of(item_text(R"("url":"u")", R"("url":"\"\\\/\b\f\n\r\t\u0000\u00e9\ud83d\ude00")")),
       Verdict::Fast},
      {"empty chunk list",
       list_of(item_text(R"([{"index":0,"start_byte":0,"end_byte":99,)"
                         R"("current_byte":40,"speed_bps":0.0,)"
                         R"("status":"Pending"}])",
                         "[]")),
       Verdict::Fast},
      // Valid, but in a form only the tree reader takes.
      {"item as an array",
       R"([["i","u","f","/p",1,0,0.0,0,"Queued",null,0,false,[],null,5,null,null,null]])",
       Verdict::TreeOnly},
      {"chunk as an array",
       list_of(item_text(R"({"index":0,"start_byte":0,"end_byte":99,"current_byte":40,)"
                         R"("speed_bps":0.0,"status":"Pending"})",
                         R"([0,0,99,40,0.0,"Pending"])")),
       Verdict::TreeOnly},
      {"unknown key", list_of(item_text(R"("id":"i")", R"("later":{"a":[1]},"id":"i")")),
       Verdict::TreeOnly},
      {"status as a one-key object",
       list_of(item_text(R"("status":"Paused")", R"("status":{"Paused":null})")),
       Verdict::TreeOnly},
      {"escaped key", list_of(item_text(R"("id":"i")", R"("\u0069d":"i")")), Verdict::TreeOnly},
      // Faulty.
      {"empty text", "", Verdict::Refused},
      {"byte-order mark", "\xEF\xBB\xBF[]", Verdict::Refused},
      {"trailing text", "[] x", Verdict::Refused},
      {"second document", "[][]", Verdict::Refused},
      {"trailing comma in the list", "[" + item + ",]", Verdict::Refused},
      {"trailing comma in an item",
       list_of(item_text(R"(,"file_created":false})", R"(,"file_created":false,})")),
       Verdict::Refused},
      {"comment", "[/* */]", Verdict::Refused},
      {"one object", item, Verdict::Refused},
      {"list of numbers", "[1]", Verdict::Refused},
      {"duplicate key", list_of(item_text(R"("id":"i")", R"("id":"i","id":"j")")),
       Verdict::Refused},
      {"duplicate key in a chunk", list_of(item_text(R"("index":0)", R"("index":0,"index":0)")),
       Verdict::Refused},
      {"missing required field", list_of(item_text(R"("url":"u",)", "")), Verdict::Refused},
      {"missing chunk field", list_of(item_text(R"("end_byte":99,)", "")), Verdict::Refused},
      {"null for a required field", list_of(item_text(R"("url":"u")", R"("url":null)")),
       Verdict::Refused},
      {"null for the chunk list", list_of(item_text(R"("chunks":[)", R"("chunks":null,"x":[)")),
       Verdict::Refused},
      {"negative size", list_of(item_text(R"("total_bytes":100)", R"("total_bytes":-1)")),
       Verdict::Refused},
      {"signed zero size", list_of(item_text(R"("total_bytes":100)", R"("total_bytes":-0)")),
       Verdict::Refused},
      {"fraction as a size", list_of(item_text(R"("total_bytes":100)", R"("total_bytes":1.0)")),
       Verdict::Refused},
      {"exponent as a size", list_of(item_text(R"("total_bytes":100)", R"("total_bytes":1e2)")),
       Verdict::Refused},
      {"size past 64 bits",
       list_of(item_text(R"("total_bytes":100)", R"("total_bytes":18446744073709551616)")),
       Verdict::Refused},
      {"time past 63 bits",
       list_of(item_text(R"("created_at":1700000000000)", R"("created_at":9223372036854775808)")),
       Verdict::Refused},
      {"time below -2^63",
       list_of(item_text(R"("created_at":1700000000000)", R"("created_at":-9223372036854775809)")),
       Verdict::Refused},
      {"speed past a double", list_of(item_text(R"("speed_bps":12.5)", R"("speed_bps":1e400)")),
       Verdict::Refused},
      {"negative speed past a double",
       list_of(item_text(R"("speed_bps":12.5)", R"("speed_bps":-1e400)")), Verdict::Refused},
      {"leading zero", list_of(item_text(R"("total_bytes":100)", R"("total_bytes":0100)")),
       Verdict::Refused},
      {"bare fraction point", list_of(item_text(R"("speed_bps":12.5)", R"("speed_bps":12.)")),
       Verdict::Refused},
      {"plus sign", list_of(item_text(R"("speed_bps":12.5)", R"("speed_bps":+12.5)")),
       Verdict::Refused},
      {"NaN", list_of(item_text(R"("speed_bps":12.5)", R"("speed_bps":NaN)")), Verdict::Refused},
      {"string as a number", list_of(item_text(R"("total_bytes":100)", R"("total_bytes":"100")")),
       Verdict::Refused},
      {"number as a flag", list_of(item_text(R"("file_created":false)", R"("file_created":1)")),
       Verdict::Refused},
      {"number as a file identity",
       list_of(item_text(R"("file_created":false)", R"("file_identity":12)")), Verdict::Refused},
      {"null as a file identity",
       list_of(item_text(R"("file_created":false)", R"("file_identity":null)")), Verdict::Refused},
      {"misspelt flag", list_of(item_text(R"("supports_ranges":true)", R"("supports_ranges":tru)")),
       Verdict::Refused},
      {"status in lower case", list_of(item_text(R"("status":"Paused")", R"("status":"paused")")),
       Verdict::Refused},
      {"raw control character", list_of(item_text(R"("url":"u")", "\"url\":\"a\tb\"")),
       Verdict::Refused},
      {"unknown escape", list_of(item_text(R"("url":"u")", R"("url":"\x41")")), Verdict::Refused},
      {"short \\u escape", list_of(item_text(R"("url":"u")", R"("url":"\u12")")), Verdict::Refused},
      {"lone high surrogate", list_of(item_text(R"("url":"u")", R"("url":"\ud83dx")")),
       Verdict::Refused},
      {"high surrogate then a letter",
       list_of(item_text(R"("url":"u")", R"("url":"\ud83d\u0041")")), Verdict::Refused},
      {"lone low surrogate", list_of(item_text(R"("url":"u")", R"("url":"\ude00")")),
       Verdict::Refused},
      {"overlong UTF-8", list_of(item_text(R"("url":"u")", "\"url\":\"\xC0\xAF\"")),
       Verdict::Refused},
      {"UTF-8 surrogate", list_of(item_text(R"("url":"u")", "\"url\":\"\xED\xA0\x80\"")),
       Verdict::Refused},
      {"UTF-8 past U+10FFFF", list_of(item_text(R"("url":"u")", "\"url\":\"\xF4\x90\x80\x80\"")),
       Verdict::Refused},
      {"cut UTF-8 sequence", list_of(item_text(R"("url":"u")", "\"url\":\"\xE2\x82\"")),
       Verdict::Refused},
      {"UTF-8 outside a string", "[]\xC3\xA9", Verdict::Refused},
      {"unterminated string", R"([{"id":"i)", Verdict::Refused},
      {"nesting too deep", "[" + std::string(100, '[') + std::string(100, ']') + "]",
       Verdict::Refused},
  };
  // The names are set both by SCOPED_TRACE and by the helper's messages, so a failure names its
  // case either way.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expect_readers_agree(c.text, c.name);
    // Only Fast cases may pass the fast reader; a TreeOnly or Refused text it takes fails here.
    EXPECT_EQ(dz::read_state_file_direct(c.text).has_value(), c.verdict == Verdict::Fast);
    // Any text the tree reader refuses must be marked Refused, and every Refused text must be
    // refused.
    EXPECT_EQ(dz::read_state_file_tree(c.text).ok(), c.verdict != Verdict::Refused);
  }
}

// Every prefix of the writer's text and every text with one byte replaced: whatever the damage,
// the fast reader never reads what the tree reader refuses or reads it differently.
TEST(StateFileReader, AgreesWithTheTreeReaderOnDamagedText) {
  // Damage is applied to the writer's own output, which is in the form the fast reader takes, so
  // most damaged texts reach deep into its parsing before failing.
  const std::string text = dz::state_file_text(sample_items());
  // Cuts run from 0 (the empty text) to one byte short of the whole, so every unfinished token,
  // string and nesting level shows up once.
  for (std::size_t cut = 0; cut < text.size(); ++cut) {
    expect_readers_agree(text.substr(0, cut), "cut at " + std::to_string(cut));
  }
  for (std::size_t at = 0; at < text.size(); ++at) {
    // The replacement bytes are JSON structure characters, number characters, a lone UTF-8
    // continuation byte (0x80) and NUL. Each is written at every position, giving 11 texts per
    // byte of the original.
    for (const char byte : {'0', '-', '"', '\\', ',', '}', ']', 'e', '.', '\x80', '\0'}) {
      std::string damaged = text;
      damaged[at] = byte;
      expect_readers_agree(damaged, "byte " + std::to_string(at) + " replaced");
      // Stops at the first failure. Otherwise one reader bug would be reported for thousands of
      // damaged texts.
      if (testing::Test::HasFailure()) return;
    }
  }
}

// An item with every field of the table away from its default, so that a reader that skips or
// mixes up a field reads a different item.
dz::DownloadItem item_with_every_field() {
  // Starts from the fully set sample item and fills the three fields it leaves at their defaults.
  dz::DownloadItem item = sample_items().front();
  item.completed_at = 1700000000456;
  item.checksum_sha256 = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
  // Contains quotes, so this field is also written with escapes.
  item.resume_validator = "\"5f2a-1c\"";
  return item;
}

// Every field of the table, whatever its type: left out, or given a value of each JSON type. The
// two readers must agree on each text; and the fast reader must read the writer's own text.
TEST(StateFileReader, AgreesWithTheTreeReaderOnEveryField) {
  using ordered_json = nlohmann::ordered_json;
  const dz::DownloadItem full = item_with_every_field();
  const std::string text = dz::state_file_text({full});
  const auto direct = dz::read_state_file_direct(text);
  // The writer's own text has to take the fast path. Comparing the items below confirms that every
  // field survives the round trip.
  ASSERT_TRUE(direct.has_value());
  EXPECT_EQ(*direct, std::vector{full});
  // ordered_json keeps the writer's key order, so each edited text differs from the written one
  // only at the edited key.
  const ordered_json written = ordered_json::parse(text);
  // A default item, used to show that the sample sets every field away from its default.
  const dz::DownloadItem blank;

  // One value of each JSON type, plus a negative zero, a huge double, a valid status, a valid file
  // identity and the writer's own chunk array. That way each field gets values of its own type as
  // well as wrong ones.
  const ordered_json values[] = {nullptr,
                                 true,
                                 false,
                                 0,
                                 -1,
                                 2.5,
                                 -0.0,
                                 1e300,
                                 "",
                                 "Paused",
                                 "2049:12:7:1700000000000000000",
                                 ordered_json::array(),
                                 ordered_json::object(),
                                 written[0]["chunks"]};
  // The callback runs once per entry of the item field table; each entry gives the JSON key and a
  // pointer to the matching member. The index argument is not used.
  dz::for_each_item_field([&](const auto& field, std::size_t) {
    const std::string key(field.key);
    SCOPED_TRACE(key);
    // A field left at its default would read back equal even if a reader skipped it, and the test
    // would then miss that bug.
    EXPECT_NE(full.*field.member, blank.*field.member) << "the sample leaves this field unset";
    // An ASSERT inside the lambda only leaves this field's callback; the remaining fields are
    // still checked.
    ASSERT_TRUE(written[0].contains(key)) << "the writer leaves this field out";

    ordered_json without = written;
    // Removing the key tests how each reader handles the absent field, whether it is required or
    // optional; both readers must still agree.
    without[0].erase(key);
    expect_readers_agree(without.dump(), key + " left out");
    for (const auto& value : values) {
      ordered_json changed = written;
      // Assigning to an existing key replaces its value in place, so the field keeps its position
      // in the key order.
      changed[0][key] = value;
      expect_readers_agree(changed.dump(), key + " as " + value.dump());
    }
  });
}

}  // namespace
