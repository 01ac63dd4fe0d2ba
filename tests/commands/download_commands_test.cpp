/*
 * Drives the download command bodies through run_body against a sandboxed manager and a local
 * fixture server, checking each answer's exact text together with what the call left behind: the
 * manager's list, the saved state, the trigger count and the requests the server saw. Adding,
 * batch adding, listing, lookup, URL probing and URL-list import are covered, on good and
 * malformed arguments. The fixture links the command context to the sandbox's manager before any
 * test body runs.
 */
#include "commands/download_commands.h"

#include <gtest/gtest.h>

#include <string>

#include "command_runner.h"
#include "importer/url_list.h"
#include "support/files.h"
#include "support/fixture_server.h"
#include "support/sandbox_views.h"

namespace {

namespace fs = std::filesystem;
using dz::DownloadStatus;
using dz::test::run_body;
using nlohmann::json;

class DownloadCommands : public ::testing::Test {
 protected:
  // Commands reach the manager only through context_, so this link must be set before the first
  // run.
  DownloadCommands() { context_.manager = sandbox_.manager; }

  std::string run(dz::CommandBody body, std::string_view name, const std::string& args = "{}") {
    return run_body(body, context_, name, args);
  }
  // The save_dir handed to add requests; it is not created here.
  std::string folder() const { return (sandbox_.box / "dl").string(); }

  dz::test::ManagerSandbox sandbox_;
  dz::test::FixtureServer server_;
  dz::CommandContext context_;
};

// The answer must be byte for byte the compact JSON of the stored item; the file name comes from
// the last URL segment, and one add both saves state and counts one trigger.
TEST_F(DownloadCommands, AddDownloadAnswersTheAppendedItemSavesAndTriggers) {
  server_.serve("/f.bin", {.pattern_size = 10});
  const std::string answer =
      run(dz::commands::add_download, "add_download",
          json{{"req", {{"url", server_.url("/f.bin")}, {"save_dir", folder()}}}}.dump());
  const auto list = sandbox_.manager->downloads();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(answer, dz::to_compact_text(dz::to_json_value(list.front())));
  EXPECT_EQ(list.front().filename, "f.bin");
  EXPECT_EQ(list.front().status, DownloadStatus::Queued);
  EXPECT_EQ(sandbox_.saved(), list);
  EXPECT_EQ(dz::test::take_triggers(sandbox_), 1u);
}

// Every case fails while its arguments are read, so afterwards the server has seen no request, the
// list is empty, nothing is saved and nothing is triggered.
TEST_F(DownloadCommands, BadRequestsProbeNothingAndAddNothing) {
  server_.serve("/f.bin", {.pattern_size = 10});
  const std::string url = server_.url("/f.bin");
  struct Case {
    dz::CommandBody body;
    const char* name;
    std::string args;
    std::string error;
  };
  // The messages name the argument key and the command, then the cause with a path: "at url"
  // inside req, "at [1]" for the batch's second element. The batch's first item is valid, yet
  // nothing is added or probed: one bad element rejects the whole batch.
  const Case cases[] = {
      {dz::commands::add_download, "add_download", "{}",
       "invalid args `req` for command `add_download`: missing required key"},
      {dz::commands::add_download, "add_download", R"({"req":{"url":5}})",
       "invalid args `req` for command `add_download`: invalid type: number 5, expected a string "
       "at url"},
      {dz::commands::add_batch_downloads, "add_batch_downloads",
       R"({"items":[{"url":")" + url + R"("},{"filename":"x"}]})",
       "invalid args `items` for command `add_batch_downloads`: missing field `url` at [1]"},
      {dz::commands::add_batch_downloads, "add_batch_downloads", R"({"items":null})",
       "invalid args `items` for command `add_batch_downloads`: invalid type: null, expected an "
       "array"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(run(c.body, c.name, c.args), "error: " + c.error);
  }
  EXPECT_TRUE(server_.requests().empty());
  EXPECT_TRUE(sandbox_.manager->downloads().empty());
  EXPECT_FALSE(sandbox_.state_saved());
  EXPECT_EQ(dz::test::take_triggers(sandbox_), 0u);
}

// Items come back in request order, and start_now false leaves an item Paused rather than Queued.
TEST_F(DownloadCommands, AddBatchAnswersOneItemPerRequestInOrder) {
  server_.serve("/a.bin", {.pattern_size = 10});
  server_.serve("/b.bin", {.pattern_size = 20});
  const json items =
      json::array({{{"url", server_.url("/a.bin")}, {"save_dir", folder()}, {"start_now", false}},
                   {{"url", server_.url("/b.bin")}, {"save_dir", folder()}, {"start_now", false}}});
  const json answer = json::parse(
      run(dz::commands::add_batch_downloads, "add_batch_downloads", json{{"items", items}}.dump()));
  ASSERT_EQ(answer.size(), 2u);
  EXPECT_EQ(answer[0]["filename"], "a.bin");
  EXPECT_EQ(answer[1]["filename"], "b.bin");
  EXPECT_EQ(answer[1]["status"], "Paused");
  EXPECT_EQ(dz::test::take_triggers(sandbox_), 1u);

  // An empty batch still answers "[]" and counts a trigger; the expected 1 rather than 2 shows the
  // count read above does not carry over.
  EXPECT_EQ(run(dz::commands::add_batch_downloads, "add_batch_downloads", R"({"items":[]})"), "[]");
  EXPECT_EQ(dz::test::take_triggers(sandbox_), 1u);
}

// The expected text fixes the field order, floats written as 0.0, unset optional fields as null,
// quotes escaped as \" and angle brackets left as they are.
TEST_F(DownloadCommands, ListAndLookupAnswerExactCompactJson) {
  auto item = sandbox_.item("a", DownloadStatus::Failed);
  item.url = "http://127.0.0.1/x?y=\"z\"";
  item.filename = "<script>alert(1)</script>.bin";
  item.save_path = "/d/<script>alert(1)</script>.bin";
  item.total_bytes = 10;
  item.downloaded_bytes = 4;
  item.speed_bps = 0.0;
  item.error_message = "Chunk 1 failed";
  item.chunks_count = 1;
  item.chunks = {dz::ChunkInfo{0, 0, 9, 4, 0.0, dz::ChunkStatus::Failed}};
  item.created_at = 1700000000000;
  sandbox_.set_list({item});
  const std::string expected =
      R"({"id":"a","url":"http://127.0.0.1/x?y=\"z\"","filename":"<script>alert(1)</script>.bin",)"
      R"("save_path":"/d/<script>alert(1)</script>.bin","total_bytes":10,"downloaded_bytes":4,)"
      R"("speed_bps":0.0,"eta_seconds":0,"status":"Failed","error_message":"Chunk 1 failed",)"
      R"("chunks_count":1,"supports_ranges":false,"chunks":[{"index":0,"start_byte":0,)"
      R"("end_byte":9,"current_byte":4,"speed_bps":0.0,"status":"Failed"}],"scheduled_at":null,)"
      R"("created_at":1700000000000,"completed_at":null,"checksum_sha256":null,)"
      R"("checksum_md5":null})";
  // The unknown key x is ignored rather than rejected.
  EXPECT_EQ(run(dz::commands::get_all_downloads, "get_all_downloads", R"({"x":1})"),
            "[" + expected + "]");
  EXPECT_EQ(run(dz::commands::get_download, "get_download", R"({"id":"a"})"), expected);
  // Ids match exactly: "A" does not find "a", and the empty id finds nothing; both answer null,
  // not an error.
  EXPECT_EQ(run(dz::commands::get_download, "get_download", R"({"id":"A"})"), "null");
  EXPECT_EQ(run(dz::commands::get_download, "get_download", R"({"id":""})"), "null");
  // Reads alone never save state.
  EXPECT_FALSE(sandbox_.state_saved());
}

// The server serves 10 bytes, and the probe reports them, range support and two suggested chunks.
TEST_F(DownloadCommands, ProbeUrlAnswersTheProbeOrItsTextUnchanged) {
  server_.serve("/files/report.pdf", {.pattern_size = 10});
  const json probed = json::parse(run(dz::commands::probe_url, "probe_url",
                                      json{{"url", server_.url("/files/report.pdf")}}.dump()));
  EXPECT_EQ(probed["filename"], "report.pdf");
  EXPECT_EQ(probed["total_bytes"], 10);
  EXPECT_EQ(probed["supports_ranges"], true);
  EXPECT_EQ(probed["suggested_chunks"], 2);

  // A malformed URL and a path the server does not serve; the command's error must be exactly the
  // error text of a separate EngineProbe, passed through unchanged.
  for (const std::string& url : {std::string("not a url"), server_.url("/missing")}) {
    const auto expected = dz::EngineProbe().probe(url);
    // Guards the comparison: both URLs must really fail to probe.
    ASSERT_FALSE(expected);
    EXPECT_EQ(run(dz::commands::probe_url, "probe_url", json{{"url", url}}.dump()),
              "error: " + expected.error());
  }
  // Probing adds no download and saves nothing.
  EXPECT_TRUE(sandbox_.manager->downloads().empty());
  EXPECT_FALSE(sandbox_.state_saved());
}

TEST_F(DownloadCommands, ImportUrlListReadsAFileOrTakesTheTextItself) {
  const fs::path box = sandbox_.box.path();
  dz::test::write_file(box / "list.txt", "http://127.0.0.1/a.iso | A\n# note\nftp://x/b\n");
  dz::test::write_file(box / "bad.txt", "http://127.0.0.1/\xff\n");
  dz::test::write_file(box / "bom.txt", "\xEF\xBB\xBFhttp://127.0.0.1/c.zip\n");
  fs::create_directories(box / "folder");
  // The reference is the parser's own output serialized the same way, so the cases check only
  // whether the command read a file or took the text itself, not how lines are parsed.
  auto parsed = [](std::string_view text) {
    return dz::to_compact_text(dz::to_json_value(dz::parse_url_list_content(text)));
  };
  struct Case {
    std::string text;
    std::string expected;
  };
  // A directory path is not readable as a list and is parsed as text; a file that is not UTF-8
  // fails the read; bom.txt's leading bytes reach the parser unchanged.
  const Case cases[] = {
      {"", "[]"},
      {"http://127.0.0.1/one\nhttps://127.0.0.1/two|2.bin",
       parsed("http://127.0.0.1/one\nhttps://127.0.0.1/two|2.bin")},
      {(box / "list.txt").string(), parsed("http://127.0.0.1/a.iso | A\n# note\nftp://x/b\n")},
      {(box / "folder").string(), parsed((box / "folder").string())},
      {(box / "bad.txt").string(),
       "error: Failed to read file: stream did not contain valid UTF-8"},
      {(box / "bom.txt").string(), parsed("\xEF\xBB\xBFhttp://127.0.0.1/c.zip\n")},
      // The system would read this path cut short at the NUL, as list.txt.
      {(box / "list.txt").string() + std::string(1, '\0') + "x",
       parsed((box / "list.txt").string() + std::string(1, '\0') + "x")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(run(dz::commands::import_url_list, "import_url_list",
                  json{{"contentOrPath", c.text}}.dump()),
              c.expected)
        << c.text;
  }
  // Makes sure the reference parser marks a plain http URL valid, so the comparisons above are not
  // between empty results.
  EXPECT_EQ(json::parse(parsed("http://127.0.0.1/one"))[0]["valid"], true);
  // Only the camelCase key is accepted; the snake_case spelling counts as missing.
  EXPECT_EQ(run(dz::commands::import_url_list, "import_url_list", R"({"content_or_path":"x"})"),
            "error: invalid args `contentOrPath` for command `import_url_list`: missing required "
            "key");
}

}  // namespace
