#include "support/manager_sandbox.h"

#include "models/queue_settings.h"
#include "support/files.h"

namespace dz::test {

namespace fs = std::filesystem;

ManagerSandbox::ManagerSandbox() {
  auto created = DownloadManager::with_paths(box_ / "downloads_state.json", box_ / "settings.json",
                                             KnownFolders::fixed(std::nullopt, downloads_dir()));
  manager_ = std::move(created.manager);
  trigger_.emplace(std::move(created.queue_trigger));
}

void ManagerSandbox::set_list(std::vector<DownloadItem> items) {
  manager_->write_list([&](std::vector<DownloadItem>& list) { list = std::move(items); });
}

std::vector<std::string> ManagerSandbox::ids() const {
  std::vector<std::string> ids;
  for (const auto& item : list()) ids.push_back(item.id);
  return ids;
}

std::optional<std::vector<DownloadItem>> ManagerSandbox::saved_list() const {
  if (!fs::exists(manager_->state_path())) return std::nullopt;
  auto items = read_state_file(read_file(manager_->state_path()));
  if (!items) throw std::runtime_error("unreadable state file: " + items.error());
  return *items;
}

std::optional<QueueSettings> ManagerSandbox::saved_settings() const {
  if (!fs::exists(manager_->settings_path())) return std::nullopt;
  auto settings = read_settings_file(read_file(manager_->settings_path()));
  if (!settings) throw std::runtime_error("unreadable settings file: " + settings.error());
  return *settings;
}

void ManagerSandbox::forget_saves() {
  fs::remove(manager_->state_path());
  fs::remove(manager_->settings_path());
}

std::size_t ManagerSandbox::take_triggers() {
  std::size_t count = 0;
  while (trigger_->try_receive()) ++count;
  return count;
}

DownloadItem make_item(std::string id, DownloadStatus status, std::string save_path) {
  DownloadItem item;
  item.id = std::move(id);
  item.url = "http://127.0.0.1/" + item.id;
  item.filename = item.id + ".bin";
  item.save_path = std::move(save_path);
  item.total_bytes = 100;
  item.status = status;
  item.chunks_count = 1;
  item.chunks = {ChunkInfo{0, 0, 99, 0, 0.0, ChunkStatus::Pending}};
  item.created_at = 1'700'000'000'000;
  return item;
}

}  // namespace dz::test
