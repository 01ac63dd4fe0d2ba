#include "store/download_list.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

#include "base/ascii.h"
#include "base/errno_text.h"
#include "base/log.h"
#include "naming/file_names.h"
#include "store/atomic_write.h"

namespace dz {
namespace {

// Callers never see a save fail, but the log does.
void warn_unsaved(const std::string& reason) {
  log(LogLevel::Warn, kDownloadManagerLogTarget, "Failed to save downloads state: " + reason);
}

// From this size on, freeing the previous file's blocks is left to remove_later: for a list of
// thousands of downloads it takes about a third of a save.
constexpr std::size_t kKeepOldFrom = std::size_t{1} << 20;

// Deferred retries of a write that found no free descriptor, in a row.
constexpr int kShortOfDescriptorsRetries = 5;

// The device and inode of the file at `path`, if there is one.
template <typename Written>
std::optional<Written> identity_of(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return Written{info.st_dev, info.st_ino, info.st_size,
                 std::int64_t{info.st_ctim.tv_sec} * 1'000'000'000 + info.st_ctim.tv_nsec};
}

template <typename Written>
bool still_there(const std::filesystem::path& path, const Written& identity) {
  return identity_of<Written>(path) == identity;
}

}  // namespace

std::string target_key(std::string_view path) {
  std::string key = normal_path(std::filesystem::path(path)).native();
  for (char& c : key) c = c == '/' ? '\\' : ascii::to_lower(c);
  return key;
}

void ListIndex::position_all(const std::vector<DownloadItem>& items) {
  positions_.clear();
  positions_.reserve(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (!positions_.try_emplace(items[i].id, i).second) repeated_.insert(items[i].id);
  }
}

void ListIndex::rebuild(const std::vector<DownloadItem>& items) {
  position_all(items);
  names_.clear();
  for (const auto& item : items) renamed(item);
}

void ListIndex::added(const std::vector<DownloadItem>& items) {
  if (!positions_.try_emplace(items.back().id, items.size() - 1).second) {
    repeated_.insert(items.back().id);
  }
  renamed(items.back());
}

void ListIndex::renamed(const DownloadItem& item) {
  std::vector<std::string>& ids = names_[target_key(item.save_path)];
  if (std::find(ids.begin(), ids.end(), item.id) == ids.end()) ids.push_back(item.id);
}

void ListIndex::moved(const std::vector<DownloadItem>& items) {
  position_all(items);
}

const DownloadItem* ListIndex::find(const std::vector<DownloadItem>& items,
                                    const std::string& id) const {
  // With a repeated id only a scan is sure to find the first.
  if (auto it = positions_.find(id); !repeated_.contains(id) && it != positions_.end() &&
                                     it->second < items.size() && items[it->second].id == id) {
    return &items[it->second];
  }
  return DownloadList::find(items, id);
}

bool ListIndex::reserved(const std::vector<DownloadItem>& items, std::string_view target,
                         const DownloadItem* except) const {
  auto it = names_.find(target_key(target));
  if (it == names_.end()) return false;
  auto reserves = [&](const DownloadItem& item) {
    return &item != except && item.status != DownloadStatus::Completed &&
           item.status != DownloadStatus::Failed && same_target(item.save_path, target);
  };
  for (const auto& id : it->second) {
    if (repeated_.contains(id)) {
      // A damaged list may repeat an id: every download with it counts.
      for (const auto& item : items) {
        if (item.id == id && reserves(item)) return true;
      }
    } else if (const DownloadItem* item = find(items, id); item && reserves(*item)) {
      return true;
    }
  }
  return false;
}

std::vector<const DownloadItem*> ListIndex::targeting(const std::vector<DownloadItem>& items,
                                                      std::string_view target) const {
  std::vector<const DownloadItem*> found;
  auto it = names_.find(target_key(target));
  if (it == names_.end()) return found;
  auto take = [&](const DownloadItem& item) {
    if (same_target(item.save_path, target) &&
        std::find(found.begin(), found.end(), &item) == found.end()) {
      found.push_back(&item);
    }
  };
  for (const auto& id : it->second) {
    if (repeated_.contains(id)) {
      for (const auto& item : items) {
        if (item.id == id) take(item);
      }
    } else if (const DownloadItem* item = find(items, id)) {
      take(*item);
    }
  }
  return found;
}

DownloadList::DownloadList(const void* lock_owner, std::filesystem::path state_path,
                           std::vector<DownloadItem> items,
                           std::chrono::steady_clock::duration deferred_save_delay,
                           FileTroubles* troubles)
    : lock_owner_(lock_owner),
      state_path_(std::move(state_path)),
      troubles_(troubles),
      items_(std::move(items)),
      deferred_delay_(deferred_save_delay),
      writer_([this](const std::filesystem::path& path,
                     std::span<const std::string_view> pieces) -> Status {
        std::size_t bytes = 0;
        for (auto piece : pieces) bytes += piece.size();
        auto replaced = atomic_write_keeping_old(path, pieces, bytes >= kKeepOldFrom);
        if (!replaced) return Error{replaced.error()};
        replaced_ = std::move(*replaced);
        return {};
      }) {
  index_.rebuild(items_);
}

DownloadList::~DownloadList() {
  {
    std::lock_guard lock(save_mutex_);
    closing_ = true;
  }
  if (saver_.joinable()) {
    saver_.request_stop();
    saver_.join();
  }
  // An orderly end keeps the deferred changes too.
  std::unique_lock lock(save_mutex_);
  if (deferred_ > saved_) commit(lock, deferred_);
}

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

std::string DownloadList::json_text() const {
  std::lock_guard lock(json_mutex_);
  read([&](const std::vector<DownloadItem>& items) { json_.match(items); });
  return json_.text();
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
  promised_ = ++save_requests_;
  commit(lock, promised_);
}

void DownloadList::promise_save() {
  std::lock_guard lock(save_mutex_);
  promised_ = ++save_requests_;
}

void DownloadList::settle() {
  LockScope::require_none(lock_owner_);
  std::unique_lock lock(save_mutex_);
  commit(lock, promised_);
}

void DownloadList::save_soon() {
  std::unique_lock lock(save_mutex_);
  // No thread to wait with: the change is written now instead.
  if (!defer(lock)) commit(lock, deferred_);
}

bool DownloadList::defer(std::unique_lock<std::mutex>&) {
  // A request already waiting sets the time for this one too; otherwise this one starts the wait.
  if (deferred_ <= claimed_) deferred_due_ = std::chrono::steady_clock::now() + deferred_delay_;
  deferred_ = ++save_requests_;
  if (!saver_.joinable()) {
    try {
      saver_ = std::jthread([this](std::stop_token stop) { run_saver(std::move(stop)); });
    } catch (...) {
      return false;
    }
  }
  save_done_.notify_all();
  return true;
}

void DownloadList::flush() {
  LockScope::require_none(lock_owner_);
  std::unique_lock lock(save_mutex_);
  if (deferred_ > saved_) commit(lock, deferred_);
}

void DownloadList::run_saver(std::stop_token stop) {
  std::unique_lock lock(save_mutex_);
  for (;;) {
    if (!save_done_.wait(lock, stop, [&] { return deferred_ > claimed_; })) return;
    // A save() that begins meanwhile takes the deferred changes along. The wait reads its time
    // with the lock let go, so it gets a copy (the time stays as it is while a request waits).
    const auto due = deferred_due_;
    if (save_done_.wait_until(lock, stop, due, [&] { return deferred_ <= claimed_; })) {
      continue;
    }
    if (stop.stop_requested()) return;  // the destructor writes what is left
    commit(lock, deferred_);
  }
}

void DownloadList::commit(std::unique_lock<std::mutex>& lock, std::uint64_t request) {
  while (saved_ < request) {
    if (saving_) {
      save_done_.wait(lock);
      continue;
    }
    // This thread writes for every request made so far: each of them was made after its change,
    // and the snapshot is taken after this point.
    saving_ = true;
    const std::uint64_t covered = save_requests_;
    claimed_ = covered;
    lock.unlock();
    const bool ran_short = write_snapshot();
    lock.lock();
    saving_ = false;
    saved_ = covered;
    // Descriptors run short for a while only: the list is written again once the delay is over.
    short_of_descriptors_ = ran_short ? short_of_descriptors_ + 1 : 0;
    if (ran_short && !closing_ && short_of_descriptors_ <= kShortOfDescriptorsRetries) {
      (void)defer(lock);
    }
    save_done_.notify_all();
  }
}

bool DownloadList::write_snapshot() noexcept {
  std::optional<std::string> failure;
  try {
    const StateWriter write_file = writer();
    const bool changed =
        read([&](const std::vector<DownloadItem>& items) { return text_.match(items); });
    if (!changed && written_ && still_there(state_path_, *written_)) return false;
    written_.reset();  // until this text is known to be there
    const std::vector<std::string_view> pieces = text_.pieces();
    if (auto saved = write_file(state_path_, pieces); !saved) {
      failure = saved.error();
    } else {
      written_ = identity_of<WrittenFile>(state_path_);
    }
    if (!replaced_.empty()) remove_later(std::exchange(replaced_, {}));
  } catch (const std::exception& fault) {
    failure = fault.what();
  } catch (...) {
    failure = "unknown error";
  }
  if (failure) warn_unsaved(*failure);
  if (troubles_ != nullptr) {
    try {
      troubles_->save_ended(FileTrouble::ListNotSaved, failure);
    } catch (...) {
      // Telling the user is worth no more than the save itself: nothing may escape a save.
    }
  }
  return failure && is_descriptor_shortage(*failure);
}

void DownloadList::remove_later(const std::filesystem::path& old) noexcept {
  try {
    if (remover_.joinable()) remover_.join();  // the previous one, long done as a rule
    remover_ = std::jthread([old] { ::unlink(old.c_str()); });
  } catch (...) {
    ::unlink(old.c_str());
  }
}

}  // namespace dz
