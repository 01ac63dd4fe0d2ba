// Cancelling one or all downloads (see download_manager.h).
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "base/log.h"
#include "base/path_text.h"
#include "download_manager/download_manager.h"
#include "naming/file_names.h"
#include "transfer/own_file.h"
#include "transfer/target_file.h"

namespace dz {
namespace {

bool is_finished(DownloadStatus status) {
  return status == DownloadStatus::Completed || status == DownloadStatus::Failed;
}

// The file a removed download created: its path and what the download knows of its identity.
struct CreatedFile {
  std::string id;
  std::string path;
  std::optional<FileIdentity> identity;
};

// Nothing when the download created no file: one that never started, or whose name someone
// else's file took, owns no file to delete.
std::optional<CreatedFile> own_file(const DownloadItem& item) {
  if (!item.file_created) return std::nullopt;
  return CreatedFile{item.id, item.save_path, item.file_identity};
}

// Unlinks the regular file at the path when it is the one the download created, known by its
// identity: another download's file there (one that took the path after this download's file was
// removed) stays, and so does a file another program put there. Only when the download knows no
// identity that tells its file apart (a state file from before identities were kept, or an
// unmarked pending one) is a file that another download in the list names left alone. Never
// removes a folder, a link or a special file. Nothing at the path is no error. The reason on
// failure.
std::optional<std::string> delete_target(const DownloadList& list, const CreatedFile& file) {
  const std::string& path = file.path;
  struct stat info {};
  if (holds_nul(path) || ::lstat(path.c_str(), &info) != 0) return std::nullopt;
  if (S_ISDIR(info.st_mode)) return errno_text(EISDIR);
  if (!S_ISREG(info.st_mode)) return std::string(kNotARegularFile);
  const auto found = find_regular_file(path);
  if (!found || !is_own_file(file.id, file.identity, *found)) {
    return std::string("Not the file the download created (another program put it there)");
  }
  const bool known_by_identity =
      file.identity &&
      (!file.identity->pending() || (!file.id.empty() && found->owner_mark == file.id));
  if (!known_by_identity) {
    const bool still_targeted = list.read([&](const std::vector<DownloadItem>& items) {
      return std::any_of(items.begin(), items.end(), [&](const DownloadItem& item) {
        return same_target(item.save_path, path);
      });
    });
    if (still_targeted) return std::nullopt;
  }
  if (::unlink(path.c_str()) == 0 || errno == ENOENT) return std::nullopt;
  return errno_text(errno);
}

}  // namespace

bool DownloadManager::cancel_download(const std::string& id, bool delete_file,
                                      std::chrono::milliseconds wait) {
  (void)pause_download(id);
  runs_.release(id, wait);

  std::optional<CreatedFile> target;
  const bool removed = list_.write_indexed([&](std::vector<DownloadItem>& items, ListIndex& index) {
    auto it = std::find_if(items.begin(), items.end(),
                           [&](const DownloadItem& item) { return item.id == id; });
    if (it == items.end()) return false;
    if (delete_file) target = own_file(*it);
    items.erase(it);
    index.moved(items);
    return true;
  });
  // Resumed, or released by the scheduler and started, while the cancel waited: once the
  // download is gone from the list, that newer run must stop too.
  if (removed) {
    runs_.stop(id);
    start_overs_.clear(id);
  }

  if (target) {
    if (auto failure = delete_target(list_, *target)) {
      log(LogLevel::Warn, kDownloadManagerLogTarget,
          "Could not delete file " + target->path + ": " + *failure);
    }
  }
  save_state();
  return true;
}

void DownloadManager::cancel_all(bool delete_files, std::chrono::milliseconds wait_each) {
  const std::vector<std::string> snapshot = list_.read([](const std::vector<DownloadItem>& items) {
    std::vector<std::string> ids;
    for (const auto& item : items) {
      if (!is_finished(item.status)) ids.push_back(item.id);
    }
    return ids;
  });
  for (const auto& id : snapshot) (void)pause_download(id);
  for (const auto& id : snapshot) runs_.release(id, wait_each);

  // Also removes downloads added after the snapshot that are not finished, but deletes only the
  // files of the snapshot's downloads: the others were never asked about. Whether a download
  // created its file is read here, after its run has ended.
  const std::unordered_set<std::string> asked(snapshot.begin(), snapshot.end());
  struct Removed {
    std::vector<std::string> ids;
    std::vector<CreatedFile> files;
  };
  const Removed removed =
      list_.write_indexed([&](std::vector<DownloadItem>& items, ListIndex& index) {
        Removed out;
        for (const auto& item : items) {
          if (is_finished(item.status)) continue;
          out.ids.push_back(item.id);
          if (!asked.contains(item.id)) continue;
          if (auto file = own_file(item)) out.files.push_back(std::move(*file));
        }
        std::erase_if(items, [](const DownloadItem& item) { return !is_finished(item.status); });
        index.moved(items);
        return out;
      });
  runs_.stop(removed.ids);
  start_overs_.clear(removed.ids);

  if (delete_files) {
    for (const auto& file : removed.files) (void)delete_target(list_, file);
  }
  save_state();
}

}  // namespace dz
