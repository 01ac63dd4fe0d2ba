/*
 * Checks clamp_settings, which takes the queue settings and the Downloads folder if one is known.
 * It bounds the concurrency to 1..20 and the chunk count to 1..32. It replaces a blank default
 * folder with the Downloads folder, or with "." when there is none. Every other field passes
 * through unchanged.
 */
#include "store/settings_clamp.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ClampSettings, KeepsCountsWithinTheirLimits) {
  struct Case {
    std::uint64_t max_in, chunks_in, max_out, chunks_out;
  };
  // Zero is raised to 1, and anything over the limit is cut to 20 and 32, UINT64_MAX included.
  const Case cases[] = {
      {0, 0, 1, 1},
      {1, 1, 1, 1},
      {20, 32, 20, 32},
      {21, 33, 20, 32},
      {50, 64, 20, 32},
      {3, 8, 3, 8},
      {UINT64_MAX, UINT64_MAX, 20, 32},
  };
  for (const auto& c : cases) {
    dz::QueueSettings settings;
    settings.default_save_dir = "/d";
    settings.max_concurrent_downloads = c.max_in;
    settings.default_chunks_count = c.chunks_in;
    const auto clamped = dz::clamp_settings(settings, std::nullopt);
    EXPECT_EQ(clamped.max_concurrent_downloads, c.max_out) << c.max_in;
    EXPECT_EQ(clamped.default_chunks_count, c.chunks_out) << c.chunks_in;
  }
}

TEST(ClampSettings, BlankFolderBecomesTheDownloadsFolderOtherFoldersStayAsGiven) {
  struct Case {
    const char* name;
    std::string folder_in;
    bool have_downloads;
    std::string folder_out;
  };
  // Blank includes tabs, line breaks, U+00A0 and U+3000. A folder with any other character is kept
  // byte for byte, surrounding spaces included.
  const Case cases[] = {
      {"empty", "", true, "/home/u/Downloads"},
      {"three spaces", "   ", true, "/home/u/Downloads"},
      {"tabs and line breaks", "\t\r\n", true, "/home/u/Downloads"},
      {"no-break and ideographic spaces", "\xC2\xA0\xE3\x80\x80", true, "/home/u/Downloads"},
      {"blank without a Downloads folder", " ", false, "."},
      {"spaces around a name stay", " /data/dl ", true, " /data/dl "},
      {"relative name stays", "dl", true, "dl"},
  };
  for (const auto& c : cases) {
    dz::QueueSettings settings;
    settings.default_save_dir = c.folder_in;
    const auto downloads =
        c.have_downloads ? std::optional<std::filesystem::path>("/home/u/Downloads") : std::nullopt;
    EXPECT_EQ(dz::clamp_settings(settings, downloads).default_save_dir, c.folder_out) << c.name;
  }
}

TEST(ClampSettings, LeavesTheSwitchesAndTheLimitAlone) {
  dz::QueueSettings settings;
  settings.default_save_dir = "/d";
  settings.speed_limit_kbps = 0;
  settings.auto_start = false;
  settings.show_completion_notification = false;
  settings.play_completion_sound = false;
  // The folder is already non-blank and the counts are at their defaults, so the whole struct must
  // compare equal to its input.
  EXPECT_EQ(dz::clamp_settings(settings, std::nullopt), settings);
}

}  // namespace
