// A download manager over a sandboxed data directory, for tests of the operations and commands on
// it: set its list directly, then see what it saved and how many queue wake-ups it asked for.
// The Downloads folder is <sandbox>/Downloads (not created). Test thread only.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "download_manager/download_manager.h"
#include "support/sandbox.h"

namespace dz::test {

class ManagerSandbox {
 public:
  ManagerSandbox();

  const std::shared_ptr<DownloadManager>& manager() const { return manager_; }
  DownloadManager* operator->() const { return manager_.get(); }
  const Sandbox& box() const { return box_; }
  std::filesystem::path downloads_dir() const { return box_ / "Downloads"; }

  // Replaces the list in memory (nothing is saved).
  void set_list(std::vector<DownloadItem> items);
  std::vector<DownloadItem> list() const { return manager_->downloads(); }
  std::vector<std::string> ids() const;

  // The list in the state file; nullopt when there is no state file. forget_saves() removes the
  // file so that the next save shows.
  std::optional<std::vector<DownloadItem>> saved_list() const;
  std::optional<QueueSettings> saved_settings() const;
  void forget_saves();

  // The queue wake-ups asked for since the last call.
  std::size_t take_triggers();

 private:
  Sandbox box_;
  std::shared_ptr<DownloadManager> manager_;
  std::optional<QueueTriggerReceiver> trigger_;
};

// A download with the given id, status and target; one pending chunk of 100 bytes.
DownloadItem make_item(std::string id, DownloadStatus status, std::string save_path = "");

}  // namespace dz::test
