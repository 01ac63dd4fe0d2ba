// ManagerSandbox: a DownloadManager on a data directory inside a fresh sandbox, with the list and
// the limit set directly (no load-time repair), plus helpers to build items and read back what
// was saved. Declare it before any FakeWorker that uses its manager.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "download_manager/download_manager.h"
#include "support/sandbox.h"

namespace dz::test {

class ManagerSandbox {
 public:
  // `timing` is handed to every manager the sandbox makes, reloads included.
  explicit ManagerSandbox(std::uint64_t max_concurrent_downloads = 3, Timing timing = {});

  // Replaces the list in memory (nothing is saved).
  void set_list(std::vector<DownloadItem> items);
  // Replaces the manager with a new one loaded from the same data directory, as at a restart.
  void reload();

  // A download of `id` in `status`, saved under the sandbox; no size, no chunks.
  DownloadItem item(const std::string& id, DownloadStatus status) const;

  std::filesystem::path state_path() const { return manager->state_path(); }
  bool state_saved() const { return std::filesystem::exists(state_path()); }
  // The state file's list; fails the test when it is missing or unreadable.
  std::vector<DownloadItem> saved() const;
  // The current status of `id` in memory.
  DownloadStatus status(const std::string& id) const;

  Sandbox box;
  std::shared_ptr<DownloadManager> manager;
  QueueTriggerReceiver trigger;

 private:
  Timing timing_;
};

}  // namespace dz::test
