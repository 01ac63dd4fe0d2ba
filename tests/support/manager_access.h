// The test seam into a DownloadManager's guarded state: set up a list or settings directly, look
// at the run maps, or replace how the state file is written. Each function takes the lock the
// manager itself would take (with the same one-lock-at-a-time check). Tests and benchmarks only.
#pragma once

#include <cstdint>
#include <mutex>
#include <utility>

#include "download_manager/download_manager.h"

namespace dz {

struct ManagerTestAccess {
  template <typename F>
  static auto read_list(const DownloadManager& manager, F&& fn) {
    return manager.list_.read(std::forward<F>(fn));
  }
  // The list may change in any way here: its index is built anew afterwards.
  template <typename F>
  static auto write_list(DownloadManager& manager, F&& fn) {
    return manager.list_.write_indexed([&](std::vector<DownloadItem>& items, ListIndex& index) {
      struct Rebuild {
        std::vector<DownloadItem>& items;
        ListIndex& index;
        ~Rebuild() { index.rebuild(items); }
      } rebuild{items, index};
      return std::forward<F>(fn)(items);
    });
  }
  template <typename F>
  static auto read_settings(const DownloadManager& manager, F&& fn) {
    return manager.read_settings(std::forward<F>(fn));
  }
  template <typename F>
  static auto write_settings(DownloadManager& manager, F&& fn) {
    return manager.write_settings(std::forward<F>(fn));
  }
  template <typename F>
  static auto with_cancel_map(DownloadManager& manager, F&& fn) {
    return manager.runs_.locked([&] { return std::forward<F>(fn)(manager.runs_.cancel_map_); });
  }
  template <typename F>
  static auto with_task_map(DownloadManager& manager, F&& fn) {
    return manager.runs_.locked([&] { return std::forward<F>(fn)(manager.runs_.task_map_); });
  }
  static void set_state_writer(DownloadManager& manager, StateWriter writer) {
    set_state_writer(manager.list_, std::move(writer));
  }
  static void set_state_writer(DownloadList& list, StateWriter writer) {
    std::lock_guard lock(list.writer_mutex_);
    list.writer_ = std::move(writer);
  }
  // How many saves have been asked for so far.
  static std::uint64_t save_requests(DownloadManager& manager) {
    std::lock_guard lock(manager.list_.save_mutex_);
    return manager.list_.save_requests_;
  }
};

namespace test {

template <typename F>
auto read_list(const DownloadManager& manager, F&& fn) {
  return ManagerTestAccess::read_list(manager, std::forward<F>(fn));
}
template <typename F>
auto write_list(DownloadManager& manager, F&& fn) {
  return ManagerTestAccess::write_list(manager, std::forward<F>(fn));
}
template <typename F>
auto read_settings(const DownloadManager& manager, F&& fn) {
  return ManagerTestAccess::read_settings(manager, std::forward<F>(fn));
}
template <typename F>
auto write_settings(DownloadManager& manager, F&& fn) {
  return ManagerTestAccess::write_settings(manager, std::forward<F>(fn));
}
template <typename F>
auto with_cancel_map(DownloadManager& manager, F&& fn) {
  return ManagerTestAccess::with_cancel_map(manager, std::forward<F>(fn));
}
template <typename F>
auto with_task_map(DownloadManager& manager, F&& fn) {
  return ManagerTestAccess::with_task_map(manager, std::forward<F>(fn));
}

}  // namespace test
}  // namespace dz
