/*
 * Drives the settings, save-folder, global-stats and system-info command bodies against a
 * sandboxed manager and compares their compact JSON answers byte for byte. The fixture points a
 * CommandContext at the sandbox's manager. run() parses the argument text, calls a command body
 * with it and turns the result into one string, so success and failure are compared the same way.
 * Settings tests also check the manager's record, the saved settings file and the queue trigger
 * count, all of which must stay untouched when a command fails. The system-info tests need no
 * manager and call the core-count helpers directly.
 */
#include "commands/settings_commands.h"

#include <gtest/gtest.h>

#include <string>

#include "base/json_text.h"
#include "commands/machine_hints.h"
#include "support/sandbox_views.h"

namespace {

using dz::DownloadStatus;
using dz::test::ManagerSandbox;
using nlohmann::json;

class SettingsCommands : public ::testing::Test {
 protected:
  // Every command reads the manager through this context, so it must be set before any run() call.
  SettingsCommands() { context_.manager = sandbox_.manager; }

  // The compact answer text, or "error: ..." for a failure.
  std::string run(dz::CommandBody body, const char* name, const std::string& args = "{}") {
    // Ordered parsing keeps the argument keys in the order written. Both outcomes come back as
    // text, so a test can expect either an exact JSON answer or an "error: " line.
    const auto parsed = nlohmann::ordered_json::parse(args);
    auto result = body(context_, dz::CommandArgs(name, parsed));
    return result ? result->compact_text() : "error: " + result.error();
  }

  ManagerSandbox sandbox_;
  dz::CommandContext context_;
};

TEST_F(SettingsCommands, GetSettingsAnswersTheWholeRecordInOrder) {
  // The sandbox folder is JSON-encoded with dump() so that its quotes and any escapes match what
  // the command writes.
  const std::string dir = json((sandbox_.box / "Downloads").string()).dump();
  // The unknown key "extra" is ignored. The record comes back in a fixed key order, with an unset
  // speed limit written as null.
  EXPECT_EQ(run(dz::commands::get_settings, "get_settings", R"({"extra":1})"),
            R"({"max_concurrent_downloads":3,"default_chunks_count":8,"default_save_dir":)" + dir +
                R"(,"speed_limit_kbps":null,"auto_start":true,"show_completion_notification":true,)"
                R"("play_completion_sound":true})");
  EXPECT_EQ(run(dz::commands::get_default_save_dir, "get_default_save_dir"), dir);
}

TEST_F(SettingsCommands, UpdateSettingsClampsSavesAndTriggers) {
  // A download count of zero is raised to 1 and 100 chunks are lowered to 32. One successful
  // update saves the record once and fires exactly one queue trigger.
  EXPECT_EQ(run(dz::commands::update_settings, "update_settings",
                R"({"settings":{"max_concurrent_downloads":0,"default_chunks_count":100,
                    "default_save_dir":"/data","speed_limit_kbps":64,"auto_start":false,
                    "show_completion_notification":false}})"),
            "true");
  const auto now = sandbox_.manager->settings();
  EXPECT_EQ(now.max_concurrent_downloads, 1u);
  EXPECT_EQ(now.default_chunks_count, 32u);
  EXPECT_EQ(now.speed_limit_kbps, 64u);
  EXPECT_TRUE(now.play_completion_sound);  // missing: true
  EXPECT_EQ(dz::test::saved_settings(sandbox_), now);
  EXPECT_EQ(dz::test::take_triggers(sandbox_), 1u);
  // Later commands answer the newly set folder.
  EXPECT_EQ(run(dz::commands::get_default_save_dir, "get_default_save_dir"), R"("/data")");
}

TEST_F(SettingsCommands, UpdateSettingsWithAMissingFieldChangesNothing) {
  const auto before = sandbox_.manager->settings();
  // Only auto_start is reported missing although speed_limit_kbps and play_completion_sound are
  // also absent, so those two are optional. The whole update is refused before anything is
  // applied.
  EXPECT_EQ(run(dz::commands::update_settings, "update_settings",
                R"({"settings":{"max_concurrent_downloads":5,"default_chunks_count":4,
                    "default_save_dir":"/data","show_completion_notification":false}})"),
            "error: invalid args `settings` for command `update_settings`: missing field "
            "`auto_start`");
  EXPECT_EQ(sandbox_.manager->settings(), before);
  EXPECT_FALSE(dz::test::saved_settings(sandbox_));
  EXPECT_EQ(dz::test::take_triggers(sandbox_), 0u);
}

TEST_F(SettingsCommands, UpdateSettingsRefusesAFolderWithANul) {
  const auto before = sandbox_.manager->settings();
  // The JSON escape puts a real NUL byte inside the folder string. The check that rejects it runs
  // before any setting is applied, saved or triggered.
  EXPECT_EQ(run(dz::commands::update_settings, "update_settings",
                R"({"settings":{"max_concurrent_downloads":5,"default_chunks_count":4,
                    "default_save_dir":"/data\u0000/x","auto_start":true,
                    "show_completion_notification":false}})"),
            "error: The default download folder cannot contain a NUL character");
  EXPECT_EQ(sandbox_.manager->settings(), before);
  EXPECT_FALSE(dz::test::saved_settings(sandbox_));
  EXPECT_EQ(dz::test::take_triggers(sandbox_), 0u);
}

TEST_F(SettingsCommands, GlobalStatsAnswerExactCompactJson) {
  // With an empty list every count is zero, and the speed is still written in floating form as
  // 0.0.
  EXPECT_EQ(run(dz::commands::get_global_stats, "get_global_stats"),
            R"({"total_speed_bps":0.0,"active_downloads_count":0,"queued_downloads_count":0,)"
            R"("completed_downloads_count":0,"total_downloaded_bytes":0})");
  auto running = sandbox_.item("a", DownloadStatus::Downloading);
  running.speed_bps = 2048.5;
  running.downloaded_bytes = 7;
  // A Downloading item counts as active and adds its speed and bytes to the totals. A Scheduled
  // item counts as queued, not active.
  sandbox_.set_list({running, sandbox_.item("b", DownloadStatus::Scheduled)});
  EXPECT_EQ(run(dz::commands::get_global_stats, "get_global_stats"),
            R"({"total_speed_bps":2048.5,"active_downloads_count":1,"queued_downloads_count":1,)"
            R"("completed_downloads_count":0,"total_downloaded_bytes":7})");
}

// Each row gives cores passed in, cores reported, recommended downloads and recommended chunks.
// For example, 8 cores fall in the same band as 15 and give 4 downloads and 12 chunks. An unknown
// or zero count is reported as 4 and treated like 4.
TEST(SystemInfo, RecommendationsByCoreCount) {
  struct Case {
    std::optional<std::uint64_t> cores;
    std::uint64_t reported, max_downloads, chunks;
  };
  const Case cases[] = {
      {64, 64, 5, 16}, {16, 16, 5, 16}, {15, 15, 4, 12}, {8, 8, 4, 12},           {7, 7, 3, 8},
      {4, 4, 3, 8},    {3, 3, 2, 4},    {1, 1, 2, 4},    {std::nullopt, 4, 3, 8}, {0, 4, 3, 8},
  };
  for (const auto& c : cases) {
    const auto info = dz::system_info_for(c.cores);
    EXPECT_EQ(info.cpu_cores, c.reported);
    EXPECT_EQ(info.recommended_max_downloads, c.max_downloads) << c.reported;
    EXPECT_EQ(info.recommended_chunks, c.chunks) << c.reported;
    EXPECT_EQ(info.os_name, "Linux");
  }
}

TEST(SystemInfo, ReasonsOnEightCores) {
  // Both reason texts embed the reported core count and the recommended numbers, so 8 cores yield
  // 4 downloads and 12 chunks in the wording.
  EXPECT_EQ(dz::to_compact_text(dz::to_json_value(dz::system_info_for(8))),
            R"({"cpu_cores":8,"recommended_max_downloads":4,"recommended_chunks":12,)"
            R"("cpu_reason":"Detected 8 CPU cores on your PC. We recommend 4 concurrent downloads )"
            R"(so each file gets full bandwidth without overloading your internet or processor.",)"
            R"("chunks_reason":"Recommended: 12 chunks per file for your 8 CPU cores. Splitting a )"
            R"(file into 12 pieces is like having 12 delivery trucks delivering at once, giving )"
            "3x\u20135x faster speeds.\",\"os_name\":\"Linux\"}");
}

TEST(SystemInfo, CoresComeFromTheProcessAffinity) {
  cpu_set_t set;
  // The expected value counts only the CPUs in this process's affinity mask, not every CPU of the
  // machine, so the test still holds under a restricted mask.
  ASSERT_EQ(sched_getaffinity(0, sizeof(set), &set), 0);
  EXPECT_EQ(dz::available_cpu_cores(), static_cast<std::uint64_t>(CPU_COUNT(&set)));
}

}  // namespace
