/*
 * Tests the command table and CommandDispatcher: which names are accepted, how answers are
 * wrapped, how argument errors are reported, and how commands run on threads. Each Dispatcher test
 * builds a ManagerSandbox whose manager the dispatcher serves, and a FakePlatform that records
 * platform calls. invoke returns the answer's envelope string. start returns an Invocation that
 * records whether the name was handled and holds a future for the envelope. An envelope is either
 * {"ok":true,"value":...} or {"ok":false,"error":...}.
 */
#include "commands/command_dispatcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "base/unicode.h"
#include "commands/command_table.h"
#include "fake_platform.h"
#include "invoker.h"
#include "support/fixture_server.h"
#include "support/sandbox_views.h"

namespace {

using dz::DownloadStatus;
using dz::test::invoke;
using dz::test::start;
using nlohmann::json;
using namespace std::chrono_literals;

// The twenty-four names in table order. The table must match this list exactly, order included.
const std::vector<std::string> kNames = {
    "add_download",         "add_batch_downloads", "get_all_downloads",    "get_download",
    "pause_download",       "resume_download",     "cancel_download",      "pause_all",
    "resume_all",           "cancel_all",          "clear_completed",      "reorder_queue",
    "schedule_download",    "probe_url",           "get_settings",         "update_settings",
    "get_default_save_dir", "open_download_file",  "open_download_folder", "calculate_checksum",
    "get_global_stats",     "import_url_list",     "get_system_info",      "select_folder"};

class Dispatcher : public ::testing::Test {
 protected:
  dz::test::ManagerSandbox sandbox_;
  dz::test::FakePlatform platform_;
  dz::CommandDispatcher dispatcher_{sandbox_.manager};
};

TEST(CommandTable, HoldsTheTwentyFourNamesMatchedExactly) {
  std::vector<std::string> names;
  for (const auto& entry : dz::command_table()) names.emplace_back(entry.name);
  EXPECT_EQ(names, kNames);
  for (const auto& name : kNames) EXPECT_NE(dz::find_command(name), nullptr) << name;
  // Lookup is exact: case changes, surrounding spaces, a hyphen, a shorter or longer name, the
  // empty name and a trailing NUL all find nothing.
  for (const char* near : {"Get_Settings", "get_settings ", " get_settings", "GET_SETTINGS",
                           "get-settings", "", "get_setting", "get_settingss"}) {
    EXPECT_EQ(dz::find_command(near), nullptr) << near;
  }
  EXPECT_EQ(dz::find_command(std::string("get_settings\0", 13)), nullptr);
  for (const auto& entry : dz::command_table()) {
    // get_system_info is the only entry marked to run on the dispatching thread.
    EXPECT_EQ(entry.runs_on_dispatching_thread, entry.name == "get_system_info") << entry.name;
  }
}

// Unknown names are neither handled nor answered, so the host can answer them itself.
TEST_F(Dispatcher, UnknownNamesAreLeftUnansweredForTheHost) {
  for (const char* name : {"Get_Settings", "get_settings ", "", "__proto__", "<script>"}) {
    const auto call = start(dispatcher_, &platform_, name, "{}");
    EXPECT_FALSE(call.handled) << name;
    EXPECT_FALSE(call.answered_by_handler) << name;
  }
}

TEST_F(Dispatcher, EveryCommandIsAnsweredExactlyOnce) {
  // The shared counter goes up once per delivered envelope. After wait_until_idle it must read 24,
  // one for each command, with none delivered twice.
  auto deliveries = std::make_shared<std::atomic<int>>(0);
  std::vector<dz::test::Invocation> calls;
  for (const auto& name : kNames) {
    calls.push_back(start(dispatcher_, &platform_, name, "{}", deliveries));
    EXPECT_TRUE(calls.back().handled) << name;
  }
  for (const auto& call : calls) EXPECT_NE(call.wait(), "(no answer)");
  dispatcher_.wait_until_idle();
  EXPECT_EQ(*deliveries, 24);
  // The folder picker of the platform that received the call.
  EXPECT_EQ(platform_.calls(), (std::vector<dz::test::FakePlatform::Call>{
                                   {"select_folder", "", "Select Download Destination Folder"}}));
}

TEST_F(Dispatcher, SystemInfoIsAnsweredBeforeHandleReturns) {
  const auto call = start(dispatcher_, &platform_, "get_system_info", R"({"ignored":[1,2]})");
  // A ready future with zero wait shows the answer was produced within start, on the calling
  // thread.
  ASSERT_EQ(call.envelope.wait_for(0s), std::future_status::ready);
  const json answer = json::parse(call.envelope.get());
  EXPECT_EQ(answer["ok"], true);
  EXPECT_EQ(answer["value"]["os_name"], "Linux");
}

TEST_F(Dispatcher, ArgumentErrorsNameTheFirstFailingKey) {
  struct Case {
    const char* name;
    const char* args;
    const char* key;
  };
  // Each case gives the key its error must name. cancel_download with delete_file fails on
  // deleteFile because id is present and read first. An epochMillis of 1e13 fails as a non-integer
  // number.
  const Case cases[] = {
      {"add_download", "{}", "req"},
      {"add_download", R"({"req":null})", "req"},
      {"add_batch_downloads", R"({"items":[{"url":"http://127.0.0.1/a"},{}]})", "items"},
      {"get_download", R"({"id":1})", "id"},
      {"pause_download", R"({"ID":"a"})", "id"},
      {"resume_download", R"({"id":["a"]})", "id"},
      {"cancel_download", "{}", "id"},
      {"cancel_download", R"({"id":"a","delete_file":true})", "deleteFile"},
      {"cancel_all", R"({"deleteFiles":null})", "deleteFiles"},
      {"reorder_queue", R"({"id":"a","direction":1})", "direction"},
      {"schedule_download", R"({"id":"a","epochMillis":1.5})", "epochMillis"},
      {"schedule_download", R"({"id":"a","epochMillis":1e13})", "epochMillis"},
      {"probe_url", R"({"URL":"http://127.0.0.1/"})", "url"},
      {"update_settings", R"({"settings":{"max_concurrent_downloads":1}})", "settings"},
      {"open_download_file", R"({"id":{}})", "id"},
      {"open_download_folder", "{}", "id"},
      {"calculate_checksum", R"({"algorithm":"md5"})", "id"},
      {"calculate_checksum", R"({"id":"a"})", "algorithm"},
      {"import_url_list", R"({"contentOrPath":false})", "contentOrPath"},
      {"select_folder", R"({"defaultPath":5})", "defaultPath"},
  };
  for (const auto& c : cases) {
    const json answer = json::parse(invoke(dispatcher_, &platform_, c.name, c.args));
    EXPECT_EQ(answer["ok"], false);
    const std::string prefix =
        "invalid args `" + std::string(c.key) + "` for command `" + c.name + "`: ";
    EXPECT_TRUE(answer["error"].get<std::string>().starts_with(prefix))
        << c.name << " " << c.args << " -> " << answer["error"];
  }
  // After all these failures no download exists, nothing was saved and the platform was never
  // called: argument errors stop a command before it acts.
  EXPECT_TRUE(sandbox_.manager->downloads().empty());
  EXPECT_FALSE(sandbox_.state_saved());
  EXPECT_FALSE(dz::test::saved_settings(sandbox_));
  EXPECT_TRUE(platform_.calls().empty());
}

TEST_F(Dispatcher, AnswersAreCompactEnvelopesInMemberOrder) {
  // Envelopes are compact with members in a fixed order, and total_speed_bps prints as the
  // floating 0.0. An unknown id gives a null or false value rather than an error, while scheduling
  // at time 0 is an error.
  EXPECT_EQ(invoke(dispatcher_, &platform_, "get_global_stats"),
            R"({"ok":true,"value":{"total_speed_bps":0.0,"active_downloads_count":0,)"
            R"("queued_downloads_count":0,"completed_downloads_count":0,)"
            R"("total_downloaded_bytes":0}})");
  EXPECT_EQ(invoke(dispatcher_, &platform_, "get_download", R"({"id":"none"})"),
            R"({"ok":true,"value":null})");
  EXPECT_EQ(invoke(dispatcher_, &platform_, "clear_completed"), R"({"ok":true,"value":true})");
  EXPECT_EQ(invoke(dispatcher_, &platform_, "reorder_queue", R"({"id":"none","direction":"up"})"),
            R"({"ok":true,"value":false})");
  EXPECT_EQ(
      invoke(dispatcher_, &platform_, "schedule_download", R"({"id":"none","epochMillis":0})"),
      R"({"ok":false,"error":"Scheduled time must be in the future"})");
}

TEST_F(Dispatcher, HostileInputIsAnsweredSafely) {
  // Commands without arguments ignore whatever came instead of an object.
  for (const char* args : {"[]", "null", "\"text\"", "42", R"({"__proto__":{"x":1}})"}) {
    // Commands without arguments accept any JSON value. Commands that need id report it as missing
    // when the arguments are not an object.
    EXPECT_EQ(invoke(dispatcher_, &platform_, "get_all_downloads", args),
              R"({"ok":true,"value":[]})")
        << args;
    EXPECT_EQ(json::parse(invoke(dispatcher_, &platform_, "get_download", args))["error"],
              "invalid args `id` for command `get_download`: missing required key")
        << args;
  }

  // Script and quotes in a name travel as JSON text; bytes that are not UTF-8 are replaced.
  auto item = sandbox_.item("x", DownloadStatus::Paused);
  // Markup and quotes pass through as JSON string text. The byte that is not valid UTF-8 comes
  // back as the replacement character, so the whole envelope stays valid UTF-8.
  item.filename = "<img src=x onerror=alert(1)>\"';\xff.bin";
  sandbox_.set_list({item});
  const std::string envelope = invoke(dispatcher_, &platform_, "get_download", R"({"id":"x"})");
  EXPECT_TRUE(dz::unicode::is_valid_utf8(envelope));
  EXPECT_EQ(json::parse(envelope)["value"]["filename"],
            "<img src=x onerror=alert(1)>\"';\xEF\xBF\xBD.bin");

  // 2^64 fits no signed 64-bit integer, so the command fails and the item stays Paused.
  const json huge = json::parse(invoke(dispatcher_, &platform_, "schedule_download",
                                       R"({"id":"x","epochMillis":18446744073709551616})"));
  EXPECT_EQ(huge["ok"], false);
  EXPECT_EQ(sandbox_.status("x"), DownloadStatus::Paused);
}

TEST_F(Dispatcher, CommandsRunAtOnceSoASlowOneHoldsUpNothing) {
  dz::test::FixtureServer server;
  // The server holds the HEAD reply until released. The probe keeps waiting while twenty other
  // commands and get_system_info are answered, and then reports the 10-byte size set by
  // pattern_size.
  server.serve("/slow", {.pattern_size = 10, .head_until_released = true});
  const auto slow =
      start(dispatcher_, &platform_, "probe_url", json{{"url", server.url("/slow")}}.dump());
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(invoke(dispatcher_, &platform_, "get_all_downloads"), R"({"ok":true,"value":[]})");
  }
  EXPECT_EQ(invoke(dispatcher_, &platform_, "get_system_info").substr(0, 11), R"({"ok":true,)");
  EXPECT_EQ(slow.envelope.wait_for(0s), std::future_status::timeout) << "the probe still waits";
  server.release_stall();
  EXPECT_EQ(json::parse(slow.wait())["value"]["total_bytes"], 10);
}

TEST(DispatcherOutOfThreads, ACommandThatGetsNoThreadFailsAndTheProgramGoesOn) {
  dz::test::ManagerSandbox sandbox;
  dz::test::FakePlatform platform;
  std::atomic<bool> refuse{true};
  // The spawner throws EAGAIN the way failed thread creation does. The command is then answered
  // with "command get_settings failed: " plus the system message. get_system_info runs on the
  // dispatching thread and needs no spawned thread.
  dz::CommandDispatcher dispatcher(sandbox.manager, [&refuse](std::function<void()> task) {
    if (refuse) throw std::system_error(EAGAIN, std::generic_category());
    std::thread(std::move(task)).detach();
  });
  EXPECT_EQ(invoke(dispatcher, &platform, "get_settings"),
            R"({"ok":false,"error":"command get_settings failed: Resource temporarily )"
            R"(unavailable"})");
  EXPECT_EQ(invoke(dispatcher, &platform, "get_system_info").substr(0, 11), R"({"ok":true,)");
  dispatcher.wait_until_idle();  // the refused command is not counted as running

  refuse = false;
  // Once threads are allowed again, commands run normally.
  EXPECT_EQ(invoke(dispatcher, &platform, "get_all_downloads"), R"({"ok":true,"value":[]})");
}

}  // namespace
