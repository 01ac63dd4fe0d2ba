#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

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
  process.write_line(json{{"id", id}, {"cmd", cmd}, {"args", args}}.dump());
  const auto line = process.read_line();
  if (!line) return json();
  return json::parse(*line);
}

TEST(HeadlessJsonLines, AnswersEveryRequestThenExitsAtTheEndOfInput) {
  dz::test::Sandbox home;
  HeadlessProcess process(home.path());
  process.write_line(R"({"id":1,"cmd":"get_settings","args":{}})");
  process.write_line(R"({"id":"two","cmd":"Get_Settings"})");
  process.write_line("");
  process.write_line("this is not json");
  process.write_line(R"({"id":4,"cmd":"open_download_file","args":{"id":"none"}})");
  process.write_line(R"({"id":5,"cmd":"select_folder","args":{"defaultPath":null}})");
  process.write_line(R"({"id":6,"cmd":"cancel_download","args":{"id":"x"}})");
  process.close_input();

  std::map<std::string, std::string> answers;  // by the id's JSON text
  while (auto line = process.read_line()) {
    const json answer = json::parse(*line);
    answers[answer["id"].dump()] = *line;
  }
  EXPECT_EQ(process.wait(), 0);
  ASSERT_EQ(answers.size(), 6u);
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
  EXPECT_TRUE(fs::is_directory(home.path() / "data" / "DiroZadorira"));
}

TEST(HeadlessJsonLines, DrivesARealDownloadToAByteExactFile) {
  dz::test::Sandbox home;
  dz::test::FixtureServer server;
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
  for (int request = 2;; ++request) {
    item = ask(process, request, "get_download", {{"id", id}})["value"];
    if (item.is_null() || item["status"] == "Completed" || item["status"] == "Failed") break;
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << item;
    std::this_thread::sleep_for(50ms);
  }
  ASSERT_EQ(item["status"], "Completed") << item;
  EXPECT_EQ(item["downloaded_bytes"], kSize);
  const std::string bytes = dz::test::read_file(folder / "payload.bin");
  EXPECT_TRUE(bytes == dz::test::pattern_bytes(0, kSize)) << "the file differs from the server's";

  const json digest =
      ask(process, 1000, "calculate_checksum", {{"id", id}, {"algorithm", "SHA256"}});
  EXPECT_EQ(digest["value"], dz::digest_hex(dz::DigestAlgorithm::Sha256, bytes));
  const json stats = ask(process, 1001, "get_global_stats", json::object());
  EXPECT_EQ(stats["value"]["completed_downloads_count"], 1);

  process.close_input();
  EXPECT_EQ(process.wait(), 0);
  const std::string state =
      dz::test::read_file(home.path() / "data" / "DiroZadorira" / "downloads_state.json");
  EXPECT_EQ(json::parse(state)[0]["status"], "Completed");
}

// Sends `request` as it stands on a fresh connection; the whole response text.
std::string send_raw(std::uint16_t port, const std::string& request) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return "(no connection)";
  }
  (void)!::write(fd, request.data(), request.size());
  std::string response;
  char buffer[4096];
  for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) response.append(buffer, got);
  ::close(fd);
  return response;
}

std::string post(std::uint16_t port, const std::string& target, const std::string& body,
                 const std::string& method = "POST") {
  return send_raw(port, method + " " + target +
                            " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                            "Content-Length: " +
                            std::to_string(body.size()) + "\r\n\r\n" + body);
}

std::string status_line(const std::string& response) {
  return response.substr(0, response.find("\r\n"));
}

std::string body_of(const std::string& response) {
  const auto end = response.find("\r\n\r\n");
  return end == std::string::npos ? "" : response.substr(end + 4);
}

std::string nested_arrays(int levels) {
  return std::string(levels, '[') + std::string(levels, ']');
}

TEST(HeadlessJsonLines, DeeplyNestedRequestsAreRefusedNotFatal) {
  dz::test::Sandbox home;
  HeadlessProcess process(home.path());
  process.write_line(R"({"id":1,"cmd":"add_download","args":{"req":)" + nested_arrays(100'000) +
                     "}}");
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

TEST(HeadlessHttp, AnswersInvokeOnLoopbackUntilTerminated) {
  dz::test::Sandbox home;
  HeadlessProcess process(home.path(), {"--http", "0"});
  const auto banner = process.read_error_line();
  ASSERT_TRUE(banner);
  const std::string prefix = "dz-headless: listening on http://127.0.0.1:";
  ASSERT_TRUE(banner->starts_with(prefix)) << *banner;
  const auto port = static_cast<std::uint16_t>(std::stoi(banner->substr(prefix.size())));

  const std::string stats = post(port, "/invoke/get_global_stats", "");
  EXPECT_EQ(status_line(stats), "HTTP/1.1 200 OK");
  EXPECT_NE(stats.find("Content-Type: application/json"), std::string::npos);
  EXPECT_EQ(body_of(stats),
            R"({"ok":true,"value":{"total_speed_bps":0.0,"active_downloads_count":0,)"
            R"("queued_downloads_count":0,"completed_downloads_count":0,)"
            R"("total_downloaded_bytes":0}})");
  EXPECT_EQ(body_of(post(port, "/invoke/get_download", R"({"id":"x"})")),
            R"({"ok":true,"value":null})");
  EXPECT_EQ(body_of(post(port, "/invoke/get_download", "{}")),
            R"({"ok":false,"error":"invalid args `id` for command `get_download`: missing )"
            R"(required key"})");
  // A proxy streaming the page's request sends the body in chunks.
  EXPECT_EQ(body_of(send_raw(port,
                             "POST /invoke/get_download HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                             "Transfer-Encoding: chunked\r\n\r\n"
                             "5\r\n{\"id\"\r\n6;ext=1\r\n:\"x\"}\n\r\n0\r\n\r\n")),
            R"({"ok":true,"value":null})");
  EXPECT_EQ(
      body_of(post(port, "/invoke/add_download", R"({"req":)" + nested_arrays(100'000) + "}")),
      R"({"ok":false,"error":"invalid args `req` for command `add_download`: nesting )"
      R"(deeper than 64 levels"})");
  EXPECT_EQ(body_of(post(port, "/invoke/nothing", "{}")),
            R"({"ok":false,"error":"command nothing not found"})");
  EXPECT_EQ(status_line(post(port, "/invoke/get_settings", "{\"id\":")),
            "HTTP/1.1 400 Bad Request");
  EXPECT_EQ(status_line(post(port, "/other", "{}")), "HTTP/1.1 404 Not Found");
  EXPECT_EQ(status_line(post(port, "/invoke/get_settings", "", "GET")),
            "HTTP/1.1 405 Method Not Allowed");

  process.send_signal(SIGTERM);
  EXPECT_EQ(process.wait(), 0);
}

}  // namespace
