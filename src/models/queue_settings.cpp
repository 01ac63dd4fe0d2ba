/*
 * Builds the default settings and converts QueueSettings to and from JSON and the settings-file
 * text. Writing goes through to_json_value. Reading goes through kSettingsFields and read_record.
 * read_settings_file parses the text first, so a syntax error and a bad field both come back as an
 * Error.
 */
#include "models/queue_settings.h"

#include <system_error>

#include "base/json_text.h"
#include "base/path_text.h"

namespace dz {
namespace {

using S = QueueSettings;

// One entry per field, in the order to_json_value writes them, which is also the order an array's
// elements are read in. play_completion_sound is the only defaulted entry, and it comes last so
// that a 6-element array can leave it out.
const std::array<RecordField<S>, 7> kSettingsFields = {
    required_field("max_concurrent_downloads", &S::max_concurrent_downloads),
    required_field("default_chunks_count", &S::default_chunks_count),
    required_field("default_save_dir", &S::default_save_dir),
    optional_field("speed_limit_kbps", &S::speed_limit_kbps),
    required_field("auto_start", &S::auto_start),
    required_field("show_completion_notification", &S::show_completion_notification),
    defaulted_field("play_completion_sound", &S::play_completion_sound),
};

}  // namespace

QueueSettings QueueSettings::make_default(
    const std::optional<std::filesystem::path>& downloads_dir) {
  QueueSettings settings;
  // A given Downloads folder wins. Otherwise the non-throwing current_path overload is asked, and
  // on failure the save folder becomes "."; every other field keeps its member default.
  if (downloads_dir) {
    settings.default_save_dir = path_to_text(*downloads_dir);
  } else {
    std::error_code error;
    const auto current = std::filesystem::current_path(error);
    settings.default_save_dir = error ? std::string(".") : path_to_text(current);
  }
  return settings;
}

nlohmann::ordered_json to_json_value(const QueueSettings& settings) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["max_concurrent_downloads"] = settings.max_concurrent_downloads;
  j["default_chunks_count"] = settings.default_chunks_count;
  j["default_save_dir"] = settings.default_save_dir;
  // A missing limit is written as null rather than left out, so the object always has all seven
  // keys.
  j["speed_limit_kbps"] = settings.speed_limit_kbps
                              ? nlohmann::ordered_json(*settings.speed_limit_kbps)
                              : nlohmann::ordered_json(nullptr);
  j["auto_start"] = settings.auto_start;
  j["show_completion_notification"] = settings.show_completion_notification;
  j["play_completion_sound"] = settings.play_completion_sound;
  return j;
}

ReadStep read_json_value(const nlohmann::ordered_json& value, QueueSettings& out) {
  // The 6 is the shortest array accepted, one element for each entry before the defaulted one.
  return read_record<S>(value, kSettingsFields, 6, "a QueueSettings", out);
}

Result<QueueSettings> read_queue_settings(const nlohmann::ordered_json& value) {
  QueueSettings settings;
  auto step = read_json_value(value, settings);
  // finish_read combines the outcome of the read with the filled value into the Result.
  return finish_read(std::move(step), std::move(settings));
}

std::string settings_file_text(const QueueSettings& settings) {
  return to_indented_text(to_json_value(settings));
}

Result<QueueSettings> read_settings_file(std::string_view text) {
  auto document = parse_json_document(text);
  // Text that is not JSON fails here with the parser's error before any field is looked at.
  if (!document) return Error{document.error()};
  return read_queue_settings(*document);
}

}  // namespace dz
