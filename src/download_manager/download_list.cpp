#include "download_manager/download_list.h"

#include "base/log.h"
#include "download_manager/atomic_write.h"

namespace dz {
namespace {

// Callers never see a save fail, but the log does.
void warn_unsaved(const std::string& reason) {
  log(LogLevel::Warn, kDownloadManagerLogTarget, "Failed to save downloads state: " + reason);
}

}  // namespace

DownloadList::DownloadList(const void* lock_owner, std::filesystem::path state_path,
                           std::vector<DownloadItem> items)
    : lock_owner_(lock_owner),
      state_path_(std::move(state_path)),
      items_(std::move(items)),
      writer_(&atomic_write) {}

DownloadItem* DownloadList::find(std::vector<DownloadItem>& items, const std::string& id) {
  for (auto& item : items) {
    if (item.id == id) return &item;
  }
  return nullptr;
}

const DownloadItem* DownloadList::find(const std::vector<DownloadItem>& items,
                                       const std::string& id) {
  for (const auto& item : items) {
    if (item.id == id) return &item;
  }
  return nullptr;
}

std::vector<DownloadItem> DownloadList::copy() const {
  return read([](const std::vector<DownloadItem>& items) { return items; });
}

std::optional<DownloadItem> DownloadList::get(const std::string& id) const {
  return view(id, [](const DownloadItem& item) { return item; });
}

StateWriter DownloadList::writer() const {
  std::lock_guard lock(writer_mutex_);
  return writer_;
}

// Holds the read lock until the file is replaced, so overlapping saves write the same content and
// the file never goes back to an older list.
void DownloadList::save() {
  const StateWriter write_file = writer();
  read([&](const std::vector<DownloadItem>& items) {
    try {
      if (auto saved = write_file(state_path_, state_file_text(items)); !saved) {
        warn_unsaved(saved.error());
      }
    } catch (const std::exception& fault) {
      warn_unsaved(fault.what());
    } catch (...) {
      warn_unsaved("unknown error");
    }
  });
}

}  // namespace dz
