// DownloadList: the manager's list of downloads, its lock and its state file. Records leave the
// lock as copies or as values computed by a function run under it; the functions given to read()
// and write() must stay short (no network, no sleeping, no waiting on other threads) and must not
// reach for another of the manager's locks or save (that aborts, see lock_scope.h).
//
// save() replaces the state file with the list (indented JSON, through atomic_write). Saves are
// group-committed: one write at a time, each of the list as it stood under the read lock, written
// outside it (the text of downloads unchanged since the last write is reused, see
// list_text_cache.h); saves asked for while a write runs wait and share the next write. A save
// returns once a write that began after it was asked for has completed, so every change made before
// a save is on disk when that save returns, and the file never goes back to an older list. A write
// whose list has the text of the last one written, to a file still in place, is skipped.
//
// save_soon() is for changes that no caller waits for: it returns at once, and a write that begins
// within the deferred delay (from the oldest such request not yet covered) takes the change along,
// unless a save() takes it first. Every write is of the whole list as it then stands, so the file
// only ever holds a list that was in memory at one moment. flush() writes a deferred change now;
// the destructor does too. None of them is called under one of the manager's locks. Any thread.
//
// A write that failed for want of a free descriptor (a passing condition) asks for a deferred save
// of its own, a few times in a row at most, so the list reaches the disk without waiting for the
// next change.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/result.h"
#include "models/download_item.h"
#include "store/file_troubles.h"
#include "store/list_text_cache.h"
#include "store/lock_scope.h"

namespace dz {

struct ManagerTestAccess;

// The spelling under which two paths are one target (same_target() of naming/file_names.h): the
// normal_path() form with '/' as '\\' and ASCII letters in lower case.
std::string target_key(std::string_view path);

// What makes lookups in a long list cheap: each id's position and, per target key, the ids of the
// downloads that were given that target. Both are hints checked against the list on every use (a
// stale position falls back to a scan, a stale id is passed over), so only a target given to a
// download without telling the index could be missed: additions, renames and loads tell it.
class ListIndex {
 public:
  void rebuild(const std::vector<DownloadItem>& items);
  // After items.push_back().
  void added(const std::vector<DownloadItem>& items);
  // After the download's save_path changed.
  void renamed(const DownloadItem& item);
  // After downloads were removed or moved.
  void moved(const std::vector<DownloadItem>& items);

  // The first download with this id: through its position when that still holds, else a scan.
  const DownloadItem* find(const std::vector<DownloadItem>& items, const std::string& id) const;
  DownloadItem* find(std::vector<DownloadItem>& items, const std::string& id) const {
    return const_cast<DownloadItem*>(find(std::as_const(items), id));
  }
  // True when a download other than `except` (when given) that is neither Completed nor Failed
  // targets `target`: those hold their names only through their files (a Failed one retried later
  // claims its file by identity, and takes a new name when another download's file is there).
  bool reserved(const std::vector<DownloadItem>& items, std::string_view target,
                const DownloadItem* except = nullptr) const;
  // Every download whose save_path is the target `target` (same_target), in no set order.
  std::vector<const DownloadItem*> targeting(const std::vector<DownloadItem>& items,
                                             std::string_view target) const;
  std::vector<DownloadItem*> targeting(std::vector<DownloadItem>& items,
                                       std::string_view target) const {
    std::vector<DownloadItem*> found;
    for (const DownloadItem* item : targeting(std::as_const(items), target)) {
      found.push_back(const_cast<DownloadItem*>(item));
    }
    return found;
  }

 private:
  void position_all(const std::vector<DownloadItem>& items);
  std::unordered_map<std::string, std::size_t> positions_;
  std::unordered_map<std::string, std::vector<std::string>> names_;
  std::unordered_set<std::string> repeated_;  // ids found more than once
};

// How the state file's bytes reach the disk (atomic_write; tests slow it down or count calls).
// The bytes come as pieces to be written one after another.
using StateWriter = std::function<Status(const std::filesystem::path& path,
                                         std::span<const std::string_view> pieces)>;

class DownloadList {
 public:
  // `troubles` (may be null) hears of saves that fail and succeed again.
  DownloadList(const void* lock_owner, std::filesystem::path state_path,
               std::vector<DownloadItem> items,
               std::chrono::steady_clock::duration deferred_save_delay,
               FileTroubles* troubles = nullptr);
  ~DownloadList();
  DownloadList(const DownloadList&) = delete;
  DownloadList& operator=(const DownloadList&) = delete;

  const std::filesystem::path& state_path() const { return state_path_; }

  // fn(const std::vector<DownloadItem>&) under the read lock; returns fn's result.
  template <typename F>
  auto read(F&& fn) const {
    LockScope scope(lock_owner_);
    std::shared_lock lock(mutex_);
    return std::forward<F>(fn)(std::as_const(items_));
  }
  // fn(std::vector<DownloadItem>&) under the write lock; returns fn's result.
  template <typename F>
  auto write(F&& fn) {
    LockScope scope(lock_owner_);
    std::unique_lock lock(mutex_);
    return std::forward<F>(fn)(items_);
  }

  // fn(const std::vector<DownloadItem>&, const ListIndex&) under the read lock.
  template <typename F>
  auto read_indexed(F&& fn) const {
    LockScope scope(lock_owner_);
    std::shared_lock lock(mutex_);
    return std::forward<F>(fn)(std::as_const(items_), std::as_const(index_));
  }

  // fn(std::vector<DownloadItem>&, ListIndex&) under the write lock, for changes that add,
  // remove, move or rename downloads and tell the index.
  template <typename F>
  auto write_indexed(F&& fn) {
    LockScope scope(lock_owner_);
    std::unique_lock lock(mutex_);
    return std::forward<F>(fn)(items_, index_);
  }

  // fn(DownloadItem&) on the first download whose id equals `id` byte for byte, under the write
  // lock, found through the index (a long list is not scanned for each progress report). For a
  // fn returning void: whether there was one; else fn's result, nullopt when none.
  template <typename F>
  auto update(const std::string& id, F&& fn) {
    return write(
        [&](std::vector<DownloadItem>& items) { return apply(index_.find(items, id), fn); });
  }
  // The same under the read lock, with fn(const DownloadItem&).
  template <typename F>
  auto view(const std::string& id, F&& fn) const {
    return read(
        [&](const std::vector<DownloadItem>& items) { return apply(index_.find(items, id), fn); });
  }

  // The first download whose id equals `id`, or null.
  static DownloadItem* find(std::vector<DownloadItem>& items, const std::string& id);
  static const DownloadItem* find(const std::vector<DownloadItem>& items, const std::string& id);

  // Copies taken under the read lock.
  std::vector<DownloadItem> copy() const;
  // The list as compact command JSON (downloads_json_text), with the read lock held only to find
  // what changed since the last call. Any thread.
  std::string json_text() const;
  std::optional<DownloadItem> get(const std::string& id) const;

  // Replaces the state file with the current list (see above). Failures are logged, never
  // returned: the list in memory stays authoritative.
  void save();
  // Asks for a save within the deferred delay and returns at once (see above).
  void save_soon();
  // Returns once every change asked to be saved so far, deferred ones included, is on disk.
  void flush();
  // Asks for a save that the caller makes later (a batch of additions saves once at its end)
  // and returns at once; a settle() in between writes it. Takes only the save lock, so it may be
  // called with the list's lock held, right after the change it is for.
  void promise_save();
  // Returns once every save() and promise_save() asked for so far is on disk, writing when one is
  // not; deferred changes wait for their time unless such a write takes them along.
  void settle();

 private:
  friend struct ManagerTestAccess;

  template <typename Item, typename F>
  static auto apply(Item* item, F& fn) {
    using R = std::invoke_result_t<F&, Item&>;
    if constexpr (std::is_void_v<R>) {
      if (item) fn(*item);
      return item != nullptr;
    } else {
      return item ? std::optional<R>(fn(*item)) : std::optional<R>();
    }
  }

  const void* const lock_owner_;
  const std::filesystem::path state_path_;
  FileTroubles* const troubles_;
  mutable std::shared_mutex mutex_;
  std::vector<DownloadItem> items_;
  ListIndex index_;

  // Writes one snapshot of the list, or nothing when its text is the one on disk; failures are
  // logged. True when the write failed for want of a free descriptor.
  bool write_snapshot() noexcept;
  // With save_mutex_ held by `lock`: asks for a deferred save. False when no thread could be
  // started to wait for it.
  bool defer(std::unique_lock<std::mutex>& lock);
  // With save_mutex_ held by `lock`: returns once request number `request` is covered by a
  // completed write, writing itself when no other write runs.
  void commit(std::unique_lock<std::mutex>& lock, std::uint64_t request);
  // The thread that writes deferred saves when they are due.
  void run_saver(std::stop_token stop);

  // The group commit: requests are numbered; `saved_` is the highest request whose change is on
  // disk (or whose write failed and was logged), `claimed_` the highest that a write already
  // begun covers.
  std::mutex save_mutex_;
  std::condition_variable_any save_done_;  // also wakes the saver thread
  std::uint64_t save_requests_ = 0;
  std::uint64_t saved_ = 0;
  std::uint64_t claimed_ = 0;
  std::uint64_t promised_ = 0;  // the latest request of save() or promise_save()
  bool saving_ = false;
  // The latest deferred request, and when the oldest one not yet claimed falls due.
  std::uint64_t deferred_ = 0;
  std::chrono::steady_clock::time_point deferred_due_;
  // Writes in a row that failed for want of a descriptor, each followed by a deferred retry.
  int short_of_descriptors_ = 0;
  bool closing_ = false;  // the destructor runs: nothing is deferred any more
  const std::chrono::steady_clock::duration deferred_delay_;
  // Used only by the thread that writes (the one that set saving_).
  ListTextCache text_{ListTextCache::kStateFile};
  // The file the last successful write left at the state path (device and inode), so an unchanged
  // text is not written again while that file is still there; none after a failed write.
  // Besides device and inode, the size and change time: a file system may hand a replaced file's
  // inode number to the next file made at once.
  struct WrittenFile {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t changed_ns = 0;
    bool operator==(const WrittenFile&) const = default;
  };
  std::optional<WrittenFile> written_;
  std::filesystem::path replaced_;  // the previous file, kept by the last write for remove_later
  std::jthread remover_;
  void remove_later(const std::filesystem::path& old) noexcept;

  mutable std::mutex json_mutex_;  // guards json_
  mutable ListTextCache json_{ListTextCache::kCommandJson};

  mutable std::mutex writer_mutex_;  // guards only the copy of the writer
  StateWriter writer_;
  StateWriter writer() const;

  std::jthread saver_;  // last: stopped and joined before the members it uses go
};

}  // namespace dz
