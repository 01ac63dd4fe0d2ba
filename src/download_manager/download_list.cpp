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

void DownloadList::save() {
  // Waiting for a write with a lock held would deadlock: the write takes the read lock.
  LockScope::require_none(lock_owner_);
  std::unique_lock lock(save_mutex_);
  const std::uint64_t request = ++save_requests_;
  while (saved_ < request) {
    if (saving_) {
      save_done_.wait(lock);
      continue;
    }
    // This thread writes for every request made so far: each of them was made after its change,
    // and the snapshot is taken after this point.
    saving_ = true;
    const std::uint64_t covered = save_requests_;
    lock.unlock();
    write_snapshot();
    lock.lock();
    saving_ = false;
    saved_ = covered;
    save_done_.notify_all();
  }
}

void DownloadList::write_snapshot() noexcept {
  try {
    const StateWriter write_file = writer();
    const std::string text = state_file_text(copy());
    if (auto saved = write_file(state_path_, text); !saved) warn_unsaved(saved.error());
  } catch (const std::exception& fault) {
    warn_unsaved(fault.what());
  } catch (...) {
    warn_unsaved("unknown error");
  }
}

}  // namespace dz
