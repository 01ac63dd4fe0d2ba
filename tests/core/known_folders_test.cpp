/*
 * Tests how KnownFolders finds the local data, local state and downloads folders from an
 * environment and an account home, and how parse_user_dirs_entry reads one entry of a user-dirs
 * file. folders_for stands a map in for the process environment and gives a fixed account home, so
 * each case is a pure lookup. The downloads test also writes real user-dirs files into a sandbox,
 * and the fixed form is checked to return just what it was built with.
 */
#include "store/known_folders.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "support/files.h"
#include "support/sandbox.h"

namespace {

using Env = std::map<std::string, std::string>;
using OptPath = std::optional<std::filesystem::path>;

dz::KnownFolders folders_for(const Env& env, std::optional<std::string> account_home) {
  return dz::KnownFolders::from_environment(
      [env](const char* name) -> std::optional<std::string> {
        auto it = env.find(name);
        if (it == env.end()) return std::nullopt;
        return it->second;
      },
      [account_home] { return account_home; });
}

TEST(KnownFolders, DataAndStateFollowXdgThenHome) {
  struct Folder {
    // Picks which of the object's lookups a row exercises; it is called through the member pointer
    // in the loop below.
    dz::FolderLookup dz::KnownFolders::*lookup;
    std::string variable;
    std::string other_variable;  // another folder's, which must not count
    std::string under_home;
  };
  const Folder folders[] = {
      {&dz::KnownFolders::local_app_data, "XDG_DATA_HOME", "XDG_STATE_HOME", ".local/share"},
      {&dz::KnownFolders::local_state, "XDG_STATE_HOME", "XDG_DATA_HOME", ".local/state"},
  };
  struct Case {
    const char* name;
    Env env;
    std::optional<std::string> account_home;
    OptPath expected;
  };
  for (const Folder& f : folders) {
    // The rows pin down the fallback order: this folder's absolute variable wins; otherwise an
    // absolute HOME plus under_home; otherwise an absolute account home plus under_home; otherwise
    // no folder. At each step a relative or empty value counts as absent.
    const Case cases[] = {
        {"the variable wins", {{f.variable, "/x"}, {"HOME", "/h"}}, "/acct", "/x"},
        {"a relative variable is ignored",
         {{f.variable, "x"}, {"HOME", "/h"}},
         std::nullopt,
         "/h/" + f.under_home},
        {"an empty variable is ignored",
         {{f.variable, ""}, {"HOME", "/h"}},
         std::nullopt,
         "/h/" + f.under_home},
        {"another folder's variable is ignored",
         {{f.other_variable, "/o"}, {"HOME", "/h"}},
         std::nullopt,
         "/h/" + f.under_home},
        {"account home when HOME is unset", {}, "/acct", "/acct/" + f.under_home},
        {"account home when HOME is relative", {{"HOME", "h"}}, "/acct", "/acct/" + f.under_home},
        {"no folder without any home", {}, std::nullopt, std::nullopt},
        {"no folder when every home is relative", {{"HOME", ""}}, "acct", std::nullopt},
    };
    for (const auto& c : cases) {
      EXPECT_EQ((folders_for(c.env, c.account_home).*f.lookup)(), c.expected)
          << f.variable << ": " << c.name;
    }
  }
}

TEST(KnownFolders, DownloadsComesFromUserDirsElseHomeDownloads) {
  dz::test::Sandbox box;
  const auto config = box / "config";
  std::filesystem::create_directories(config);
  dz::test::write_file(config / "user-dirs.dirs",
                       "# written by xdg-user-dirs-update\n"
                       "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                       "XDG_DOWNLOAD_DIR=\"$HOME/T\\u00e9l\\\"s\"\n");
  const std::string home = (box / "home").string();
  std::filesystem::create_directories(box / "home" / ".config");
  // A second file, under HOME/.config with an absolute entry, is read only when XDG_CONFIG_HOME is
  // unset.
  dz::test::write_file(box / "home" / ".config" / "user-dirs.dirs",
                       "XDG_DOWNLOAD_DIR=\"/srv/dl\"\n");

  struct Case {
    const char* name;
    Env env;
    OptPath expected;
  };
  // The last row has a config file but no home. Its $HOME entry cannot be resolved and there is no
  // home for Downloads either, so the answer is no folder rather than a fallback.
  const Case cases[] = {
      {"XDG_CONFIG_HOME's file, relative to HOME",
       {{"XDG_CONFIG_HOME", config.string()}, {"HOME", home}},
       box / "home" / "Tu00e9l\"s"},
      {"HOME/.config's file when XDG_CONFIG_HOME is unset", {{"HOME", home}}, "/srv/dl"},
      {"HOME/Downloads without a file", {{"HOME", "/nowhere"}}, "/nowhere/Downloads"},
      {"$HOME entries are skipped without a home",
       {{"XDG_CONFIG_HOME", config.string()}},
       std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(folders_for(c.env, std::nullopt).downloads(), c.expected) << c.name;
  }
}

TEST(ParseUserDirsEntry, ReadsLinesTheWayXdgUserDirsWritesThem) {
  const OptPath home = std::filesystem::path("/h");
  struct Case {
    const char* name;
    const char* text;
    OptPath expected;
  };
  // Only the exact key counts. Blanks may surround the equals sign, and the value must be quoted
  // and either absolute or start with $HOME. A trailing slash after $HOME is dropped, and a later
  // matching line replaces an earlier one.
  const Case cases[] = {
      {"home relative", "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n", "/h/Downloads"},
      {"absolute", "XDG_DOWNLOAD_DIR=\"/mnt/dl\"", "/mnt/dl"},
      {"home itself", "XDG_DOWNLOAD_DIR=\"$HOME\"", "/h"},
      {"home with a slash", "XDG_DOWNLOAD_DIR=\"$HOME/\"", "/h"},
      {"blanks around", "  XDG_DOWNLOAD_DIR =\t\"$HOME/x\"", "/h/x"},
      {"last line wins", "XDG_DOWNLOAD_DIR=\"/a\"\nXDG_DOWNLOAD_DIR=\"/b\"\n", "/b"},
      {"relative value skipped", "XDG_DOWNLOAD_DIR=\"Downloads\"", std::nullopt},
      {"unquoted value skipped", "XDG_DOWNLOAD_DIR=/a", std::nullopt},
      {"other key", "XDG_DOWNLOADS_DIR=\"/a\"\nXDG_MUSIC_DIR=\"/m\"", std::nullopt},
      {"commented line", "# XDG_DOWNLOAD_DIR=\"/a\"", std::nullopt},
      {"escaped characters", "XDG_DOWNLOAD_DIR=\"/a\\\\b\\\"c\"", "/a\\b\"c"},
      {"empty text", "", std::nullopt},
  };
  for (const auto& c : cases) {
    // The home is passed in, so $HOME here resolves to /h and not to any environment.
    EXPECT_EQ(dz::parse_user_dirs_entry(c.text, "XDG_DOWNLOAD_DIR", home), c.expected) << c.name;
  }
}

TEST(KnownFolders, FixedAnswersWhatItWasGiven) {
  // The third argument, the state folder, is left out here and comes back as no folder.
  const auto folders = dz::KnownFolders::fixed(std::nullopt, std::filesystem::path("/d"));
  EXPECT_EQ(folders.local_app_data(), std::nullopt);
  EXPECT_EQ(folders.downloads(), OptPath("/d"));
  EXPECT_EQ(folders.local_state(), std::nullopt);
  EXPECT_EQ(dz::KnownFolders::fixed(std::nullopt, std::nullopt, "/s").local_state(), OptPath("/s"));
}

}  // namespace
