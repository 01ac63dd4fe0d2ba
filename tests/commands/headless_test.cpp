/*
 * Runs dz-headless as a child on a sandbox home and drives it with JSON lines: each request is one
 * object with id, cmd and args, and each answer is one line with id, ok and either value or error.
 * The tests cover answers to good and bad requests and the exit with code 0 at end of input. They
 * also cover the data-folder lock, which makes a second process on the same folder exit with code
 * 1. A real download from a local fixture server is checked byte by byte, and deeply nested JSON
 * is refused without ending the process.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "download_manager/file_digest.h"
#include "headless_process.h"
#include "support/files.h"
#include "support/fixture_server.h"
#include "support/sandbox.h"

namespace {

namespace fs = std::filesystem;
using dz::test::HeadlessProcess;
using nlohmann::json;
using namespace std::chrono_literals;

// Sends one request and answers the next line, which (with one request at a time) is its answer.
json ask(HeadlessProcess& process, int id, const std::string& cmd, const json& args) {
  // If read_line gives nothing (time-out or end of output), the answer is a null json.
  process.write_line(json{{"id", id}, {"cmd", cmd}, {"args", args}}.dump());
  const auto line = process.read_line();
  if (!line) return json();
  return json::parse(*line);
}

TEST(HeadlessJsonLines, AnswersEveryRequestThenExitsAtTheEndOfInput) {
  dz::test::Sandbox home;
  HeadlessProcess process(home.path());
  // All requests go out before any answer is read, so answers are matched by id rather than by
  // order.
  process.write_line(R"({"id":1,"cmd":"get_settings","args":{}})");
  // The capitalised command name is not found, so command lookup is case-sensitive.
  process.write_line(R"({"id":"two","cmd":"Get_Settings"})");
  // Any answer to this line or the next carries id null, so the two share one map key below.
  process.write_line("");
  process.write_line("this is not json");
  process.write_line(R"({"id":4,"cmd":"open_download_file","args":{"id":"none"}})");
  process.write_line(R"({"id":5,"cmd":"select_folder","args":{"defaultPath":null}})");
  process.write_line(R"({"id":6,"cmd":"cancel_download","args":{"id":"x"}})");
  // End of input makes the process exit. Its output then closes and ends the read loop below.
  process.close_input();

  // The key is the id's JSON text: 1 gives "1", "two" gives "\"two\"" and a missing id gives
  // "null".
  std::map<std::string, std::string> answers;  // by the id's JSON text
  while (auto line = process.read_line()) {
    const json answer = json::parse(*line);
    answers[answer["id"].dump()] = *line;
  }
  EXPECT_EQ(process.wait(), 0);
  ASSERT_EQ(answers.size(), 6u);
  // The default save folder is Downloads under the HOME set for the child.
  const std::string downloads = (home.path() / "Downloads").string();
  EXPECT_EQ(answers["1"],
            R"({"id":1,"ok":true,"value":{"max_concurrent_downloads":3,"default_chunks_count":8,)"
            R"("default_save_dir":)" +
                json(downloads).dump() +
                R"(,"speed_limit_kbps":null,"auto_start":true,"show_completion_notification":true,)"
                R"("play_completion_sound":true}})");
  EXPECT_EQ(answers["\"two\""],
            R"({"id":"two","ok":false,"error":"command Get_Settings not found"})");
  EXPECT_EQ(answers["null"], R"({"id":null,"ok":false,"error":"malformed command message"})");
  EXPECT_EQ(answers["4"], R"({"id":4,"ok":false,"error":"Download not found"})");
  EXPECT_EQ(answers["5"], R"({"id":5,"ok":true,"value":null})");
  EXPECT_EQ(
      answers["6"],
      R"({"id":6,"ok":false,"error":"invalid args `deleteFile` for command `cancel_download`: )"
      R"(missing required key"})");
  // The data folder is XDG_DATA_HOME/DiroZadorira, created by the first run.
  EXPECT_TRUE(fs::is_directory(home.path() / "data" / "DiroZadorira"));
}

TEST(HeadlessJsonLines, ASecondDriverOnTheSameDataFolderEndsAtOnceAndLeavesTheListAlone) {
  dz::test::Sandbox home;
  HeadlessProcess first(home.path());
  // Answered: the first holds the folder from here on.
  ASSERT_TRUE(ask(first, 1, "get_settings", json::object())["ok"].get<bool>());
  const fs::path data_dir = home.path() / "data" / "DiroZadorira";
  const auto entries_before = dz::test::entry_names(data_dir);

  HeadlessProcess second(home.path());
  // The second process exits at once with 1, reports on standard error, and leaves the folder's
  // entries as they were.
  EXPECT_EQ(second.wait(), 1);
  EXPECT_EQ(second.read_error_line(),
            "dz-headless: another program is using the data folder " + data_dir.string());
  EXPECT_EQ(dz::test::entry_names(data_dir), entries_before);

  dz::test::Sandbox other;
  // A separate sandbox is not blocked by the lock on the first.
  HeadlessProcess elsewhere(other.path());
  EXPECT_TRUE(ask(elsewhere, 1, "get_settings", json::object())["ok"].get<bool>())
      << "another folder is free";

  first.close_input();
  EXPECT_EQ(first.wait(), 0);
  // After the first exits with 0, a new process can take the same folder.
  HeadlessProcess after(home.path());
  EXPECT_TRUE(ask(after, 1, "get_settings", json::object())["ok"].get<bool>())
      << "the folder is free once the first has ended";
}

TEST(HeadlessJsonLines, DrivesARealDownloadToAByteExactFile) {
  dz::test::Sandbox home;
  dz::test::FixtureServer server;
  // 3,145,745 bytes, which does not divide evenly into the 4 chunks requested.
  constexpr std::uint64_t kSize = 3 * 1024 * 1024 + 17;
  server.serve("/payload.bin", {.pattern_size = kSize});
  HeadlessProcess process(home.path());
  const fs::path folder = home.path() / "dl";

  const json added = ask(process, 1, "add_download",
                         {{"req",
                           {{"url", server.url("/payload.bin")},
                            {"save_dir", folder.string()},
                            {"chunks_count", 4},
                            {"start_now", true}}}});
  ASSERT_EQ(added["ok"], true) << added;
  const std::string id = added["value"]["id"];
  EXPECT_EQ(added["value"]["filename"], "payload.bin");
  EXPECT_EQ(added["value"]["chunks_count"], 4);

  json item;
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  // Polls get_download every 50 ms, each time with a new request id. It stops at Completed,
  // Failed, or a null value (unknown id or no answer), and fails after 30 s.
  for (int request = 2;; ++request) {
    item = ask(process, request, "get_download", {{"id", id}})["value"];
    if (item.is_null() || item["status"] == "Completed" || item["status"] == "Failed") break;
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << item;
    std::this_thread::sleep_for(50ms);
  }
  ASSERT_EQ(item["status"], "Completed") << item;
  EXPECT_EQ(item["downloaded_bytes"], kSize);
  const std::string bytes = dz::test::read_file(folder / "payload.bin");
  // pattern_bytes(0, kSize) is the same pattern the server was told to serve.
  EXPECT_TRUE(bytes == dz::test::pattern_bytes(0, kSize)) << "the file differs from the server's";

  const json digest =
      ask(process, 1000, "calculate_checksum", {{"id", id}, {"algorithm", "SHA256"}});
  EXPECT_EQ(digest["value"], dz::digest_hex(dz::DigestAlgorithm::Sha256, bytes));
  const json stats = ask(process, 1001, "get_global_stats", json::object());
  EXPECT_EQ(stats["value"]["completed_downloads_count"], 1);

  process.close_input();
  EXPECT_EQ(process.wait(), 0);
  // After exit the saved state lists the one download as Completed.
  const std::string state =
      dz::test::read_file(home.path() / "data" / "DiroZadorira" / "downloads_state.json");
  EXPECT_EQ(json::parse(state)[0]["status"], "Completed");
}

// For example, nested_arrays(3) gives "[[[]]]".
std::string nested_arrays(int levels) {
  return std::string(levels, '[') + std::string(levels, ']');
}

TEST(HeadlessJsonLines, DeeplyNestedRequestsAreRefusedNotFatal) {
  dz::test::Sandbox home;
  HeadlessProcess process(home.path());
  // 100,000 levels of nesting are refused with an error naming the 64-level limit, and the process
  // goes on to the next line.
  process.write_line(R"({"id":1,"cmd":"add_download","args":{"req":)" + nested_arrays(100'000) +
                     "}}");
  // With the nested id unusable, the answer carries id null. get_settings still runs, so ok is
  // true.
  process.write_line(R"({"id":)" + nested_arrays(100'000) + R"(,"cmd":"get_settings"})");
  process.close_input();
  EXPECT_EQ(process.read_line(),
            R"({"id":1,"ok":false,"error":"invalid args `req` for command `add_download`: )"
            R"(nesting deeper than 64 levels"})");
  const auto second = process.read_line();
  ASSERT_TRUE(second);
  EXPECT_TRUE(second->starts_with(R"({"id":null,"ok":true,)")) << *second;
  EXPECT_EQ(process.wait(), 0);
}

}  // namespace
