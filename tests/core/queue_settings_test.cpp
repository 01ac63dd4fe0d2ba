/*
 * Tests how queue settings are written and read back. settings_file_text writes an indented JSON
 * object whose keys follow declaration order. read_settings_file parses file text, and
 * read_queue_settings takes an already parsed nlohmann::json value. Reading accepts an object, or
 * a positional array of six or seven values, and keeps out-of-range values as written. It rejects
 * missing required keys, a null chime, numbers that are not non-negative integers, duplicate keys,
 * a byte-order mark and bare scalar documents.
 */
#include "models/queue_settings.h"
#include "base/json_text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

// This is the exact writer output for these values, with two-space indents, and it also serves as
// reader input in the round-trip test.
const char* const kFullSettings = R"({
  "max_concurrent_downloads": 3,
  "default_chunks_count": 8,
  "default_save_dir": "/home/u/Downloads",
  "speed_limit_kbps": 512,
  "auto_start": true,
  "show_completion_notification": false,
  "play_completion_sound": false
})";

// Only four fields are set here; the 3, 8 and true in the expected text come from a
// default-constructed QueueSettings.
TEST(SettingsFileText, WritesOneIndentedObjectInDeclarationOrder) {
  dz::QueueSettings settings;
  settings.default_save_dir = "/home/u/Downloads";
  settings.speed_limit_kbps = 512;
  settings.show_completion_notification = false;
  settings.play_completion_sound = false;
  EXPECT_EQ(dz::settings_file_text(settings), kFullSettings);

  // An absent speed limit is written as an explicit null rather than being left out.
  settings.speed_limit_kbps.reset();
  EXPECT_EQ(dz::to_compact_text(dz::to_json_value(settings)),
            R"({"max_concurrent_downloads":3,"default_chunks_count":8,)"
            R"("default_save_dir":"/home/u/Downloads","speed_limit_kbps":null,)"
            R"("auto_start":true,"show_completion_notification":false,)"
            R"("play_completion_sound":false})");
}

TEST(ReadSettingsFile, ReadsWhatTheWriterWrites) {
  auto read = dz::read_settings_file(kFullSettings);
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(read->speed_limit_kbps, 512u);
  EXPECT_FALSE(read->play_completion_sound);
  // Reading the text and writing it again gives the same text byte for byte.
  EXPECT_EQ(dz::settings_file_text(*read), kFullSettings);
}

// Failing cases give only name, text and reads, so the defaults below fill fields that are never
// checked.
struct SettingsCase {
  const char* name;
  const char* text;
  bool reads;
  std::uint64_t max_concurrent = 0;
  std::uint64_t chunks = 0;
  bool has_limit = false;
  bool sound = true;
};

// The array form lists values in declaration order: concurrency, chunks, folder, limit (null or a
// number), auto start, notification, then an optional chime. With six values the chime reads as
// on. A missing limit reads as absent, but a missing chime, folder or auto start follows the rules
// shown by each case.
TEST(ReadSettingsFile, RequiredFieldsDefaultsAndForms) {
  const SettingsCase cases[] = {
      {"chime missing reads as on",
       R"({"max_concurrent_downloads":2,"default_chunks_count":4,"default_save_dir":"d",)"
       R"("auto_start":true,"show_completion_notification":true})",
       true, 2, 4, false, true},
      {"chime null fails",
       R"({"max_concurrent_downloads":2,"default_chunks_count":4,"default_save_dir":"d",)"
       R"("auto_start":true,"show_completion_notification":true,"play_completion_sound":null})",
       false},
      {"limit null reads as absent",
       R"({"max_concurrent_downloads":2,"default_chunks_count":4,"default_save_dir":"d",)"
       R"("speed_limit_kbps":null,"auto_start":true,"show_completion_notification":true})",
       true, 2, 4, false, true},
      {"out-of-range values read as written",
       R"({"max_concurrent_downloads":0,"default_chunks_count":1000,"default_save_dir":"",)"
       R"("auto_start":false,"show_completion_notification":true})",
       true, 0, 1000, false, true},
      {"auto start missing fails",
       R"({"max_concurrent_downloads":2,"default_chunks_count":4,"default_save_dir":"d",)"
       R"("show_completion_notification":true})",
       false},
      {"folder missing fails",
       R"({"max_concurrent_downloads":2,"default_chunks_count":4,)"
       R"("auto_start":true,"show_completion_notification":true})",
       false},
      {"chunks written as 8.0 fails",
       R"({"max_concurrent_downloads":2,"default_chunks_count":8.0,"default_save_dir":"d",)"
       R"("auto_start":true,"show_completion_notification":true})",
       false},
      {"concurrency of -1 fails",
       R"({"max_concurrent_downloads":-1,"default_chunks_count":8,"default_save_dir":"d",)"
       R"("auto_start":true,"show_completion_notification":true})",
       false},
      {"concurrency of -0 fails",
       R"({"max_concurrent_downloads":-0,"default_chunks_count":8,"default_save_dir":"d",)"
       R"("auto_start":true,"show_completion_notification":true})",
       false},
      {"concurrency of 2.5 fails",
       R"({"max_concurrent_downloads":2.5,"default_chunks_count":8,"default_save_dir":"d",)"
       R"("auto_start":true,"show_completion_notification":true})",
       false},
      {"six-element array reads with the chime on", R"([5, 6, "d", null, true, false])", true, 5, 6,
       false, true},
      {"seven-element array", R"([5, 6, "d", 100, true, false, false])", true, 5, 6, true, false},
      {"eight-element array fails", R"([5, 6, "d", null, true, false, true, 1])", false},
      {"five-element array fails", R"([5, 6, "d", null, true])", false},
      {"null chime in array fails", R"([5, 6, "d", null, true, false, null])", false},
      {"a string document fails", R"("settings")", false},
      {"duplicate key fails",
       R"({"max_concurrent_downloads":2,"max_concurrent_downloads":2,"default_chunks_count":4,)"
       R"("default_save_dir":"d","auto_start":true,"show_completion_notification":true})",
       false},
      {"byte-order mark fails", "\xEF\xBB\xBF[5, 6, \"d\", null, true, false]", false},
  };
  for (const auto& c : cases) {
    auto read = dz::read_settings_file(c.text);
    // The reader's error text is added to the failure output when a read fails unexpectedly.
    ASSERT_EQ(read.ok(), c.reads) << c.name << (read ? "" : ": " + read.error());
    // Fields are checked only for texts that should read.
    if (!read.ok()) continue;
    EXPECT_EQ(read->max_concurrent_downloads, c.max_concurrent) << c.name;
    EXPECT_EQ(read->default_chunks_count, c.chunks) << c.name;
    EXPECT_EQ(read->speed_limit_kbps.has_value(), c.has_limit) << c.name;
    EXPECT_EQ(read->play_completion_sound, c.sound) << c.name;
  }
}

// An unknown key is ignored, spaces around the folder are kept, and a missing chime reads as on
// when reading from a parsed value too.
TEST(ReadQueueSettings, ArgumentValueMissingChimeReadsAsOn) {
  auto read = dz::read_queue_settings(nlohmann::json::parse(
      R"({"max_concurrent_downloads":1,"default_chunks_count":1,"default_save_dir":" x ",)"
      R"("auto_start":false,"show_completion_notification":false,"extra":{"a":[1]}})"));
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_TRUE(read->play_completion_sound);
  EXPECT_EQ(read->default_save_dir, " x ");
  EXPECT_FALSE(read->auto_start);
}

// The defaults are 3 concurrent downloads, 8 chunks, no limit and every switch on. Without a
// downloads folder, the folder falls back to the current directory. A 0xFF byte in the path is
// stored as the UTF-8 replacement character.
TEST(QueueSettingsDefault, UsesTheDownloadsFolderElseTheCurrentDirectory) {
  const auto with_folder = dz::QueueSettings::make_default(std::filesystem::path("/home/u/Dl"));
  EXPECT_EQ(with_folder.default_save_dir, "/home/u/Dl");
  EXPECT_EQ(with_folder.max_concurrent_downloads, 3u);
  EXPECT_EQ(with_folder.default_chunks_count, 8u);
  EXPECT_FALSE(with_folder.speed_limit_kbps);
  EXPECT_TRUE(with_folder.auto_start && with_folder.show_completion_notification &&
              with_folder.play_completion_sound);

  const auto without = dz::QueueSettings::make_default(std::nullopt);
  EXPECT_EQ(without.default_save_dir, std::filesystem::current_path().string());

  const auto odd_bytes = dz::QueueSettings::make_default(std::filesystem::path("/d/\xFF"));
  EXPECT_EQ(odd_bytes.default_save_dir, "/d/\xEF\xBF\xBD");
}

}  // namespace
