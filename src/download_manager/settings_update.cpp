// The settings update and the settings file's save (see download_manager.h).
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "base/log.h"
#include "base/path_text.h"
#include "download_manager/download_manager.h"
#include "store/atomic_write.h"
#include "store/settings_clamp.h"

namespace dz {

namespace {

// Callers never see a save fail (the list in memory stays authoritative), but the log does.
void warn_unsaved(std::string_view what, const std::string& reason) {
  log(LogLevel::Warn, kDownloadManagerLogTarget,
      "Failed to save " + std::string(what) + ": " + reason);
}

}  // namespace

void DownloadManager::save_settings() {
  std::optional<std::string> failure;
  read_settings([&](const QueueSettings& settings) {
    try {
      if (auto saved = atomic_write(settings_path_, settings_file_text(settings)); !saved) {
        failure = saved.error();
      }
    } catch (const std::exception& fault) {
      failure = fault.what();
    } catch (...) {
      failure = "unknown error";
    }
  });
  if (failure) warn_unsaved("settings", *failure);
  troubles_.save_ended(FileTrouble::SettingsNotSaved, failure);
}

Status DownloadManager::update_settings(QueueSettings settings) {
  // Every download added into it would name a folder that no file call can take.
  if (holds_nul(settings.default_save_dir)) return Error{std::string(kSaveDirHoldsNul)};
  QueueSettings clamped = clamp_settings(std::move(settings), folders_.downloads());
  write_settings([&](QueueSettings& current) { current = std::move(clamped); });
  save_settings();
  // A raised limit starts further Queued downloads at once.
  trigger_queue();
  return {};
}

}  // namespace dz
