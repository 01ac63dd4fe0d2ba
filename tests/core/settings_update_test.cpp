/*
 * Checks DownloadManager::update_settings in a ManagerSandbox. Given settings are clamped, become
 * the current settings and are written to the settings file. Each update triggers one queue pass
 * and leaves the download state unsaved. A folder holding a NUL byte is refused with an error
 * text, and then nothing changes, nothing is saved and no pass is triggered.
 */
#include <gtest/gtest.h>

#include <string>

#include "support/sandbox_views.h"

namespace {

using dz::QueueSettings;
using dz::test::ManagerSandbox;

// The fields that are not clamped get fixed values, so each case can check that they come through
// as given.
QueueSettings settings_with(std::uint64_t max, std::uint64_t chunks, std::string folder) {
  QueueSettings settings;
  settings.max_concurrent_downloads = max;
  settings.default_chunks_count = chunks;
  settings.default_save_dir = std::move(folder);
  settings.speed_limit_kbps = 512;
  settings.auto_start = false;
  settings.show_completion_notification = false;
  settings.play_completion_sound = false;
  return settings;
}

TEST(UpdateSettings, ClampsStoresSavesAndTriggersTheQueue) {
  struct Case {
    QueueSettings given;
    std::uint64_t max;
    std::uint64_t chunks;
    std::string folder;  // empty: the Downloads folder
  };
  const Case cases[] = {
      {settings_with(0, 100, "/data"), 1, 32, "/data"},
      {settings_with(21, 0, "/data"), 20, 1, "/data"},
      {settings_with(20, 32, "   "), 20, 32, ""},
      {settings_with(5, 8, " /data "), 5, 8, " /data "},  // blanks around a path stay
  };
  for (const auto& c : cases) {
    ManagerSandbox sandbox;
    // An empty expected folder stands for the sandbox's own Downloads folder, which is what a
    // blank "   " is replaced by.
    const std::string folder = c.folder.empty() ? (sandbox.box / "Downloads").string() : c.folder;
    ASSERT_TRUE(sandbox.manager->update_settings(c.given));
    const auto now = sandbox.manager->settings();
    EXPECT_EQ(now.max_concurrent_downloads, c.max);
    EXPECT_EQ(now.default_chunks_count, c.chunks);
    EXPECT_EQ(now.default_save_dir, folder);
    EXPECT_EQ(now.speed_limit_kbps, 512u);
    EXPECT_FALSE(now.auto_start);
    EXPECT_FALSE(now.play_completion_sound);
    // The saved file holds the same settings as memory, exactly one queue trigger was taken, and
    // the download list was not saved.
    EXPECT_EQ(dz::test::saved_settings(sandbox), now);
    EXPECT_EQ(dz::test::take_triggers(sandbox), 1u);
    EXPECT_FALSE(sandbox.state_saved());
  }
}

TEST(UpdateSettings, AFolderWithANulIsRefusedAndChangesNothing) {
  ManagerSandbox sandbox;
  const auto before = sandbox.manager->settings();
  // The explicit length of 8 keeps the embedded NUL and the "/x" after it in the string.
  const auto updated =
      sandbox.manager->update_settings(settings_with(5, 8, std::string("/data\0/x", 8)));
  ASSERT_FALSE(updated);
  EXPECT_EQ(updated.error(), "The default download folder cannot contain a NUL character");
  EXPECT_EQ(sandbox.manager->settings(), before);
  EXPECT_FALSE(dz::test::saved_settings(sandbox));
  EXPECT_EQ(dz::test::take_triggers(sandbox), 0u);
}

}  // namespace
