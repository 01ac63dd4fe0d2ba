/*
 * Builds each DownloadManager on files inside the sandbox folder through make_manager, then sets
 * the concurrency limit and the list directly through the test access functions instead of loading
 * them. reload() replaces both the manager and its trigger, so every later read goes through the
 * new manager.
 */
#include "support/manager_sandbox.h"

#include <stdexcept>

#include "store/state_file_text.h"
#include "support/files.h"
#include "support/manager_access.h"

namespace dz::test {
namespace {

// The known folders, the state file and the settings file all sit inside the sandbox, so a test
// never touches a real data directory.
DownloadManager::Created make_manager(const Sandbox& box, const Timing& timing) {
  auto folders = KnownFolders::fixed(box.path(), box.path() / "Downloads");
  return DownloadManager::with_paths(box / "downloads_state.json", box / "settings.json",
                                     std::move(folders), timing);
}

}  // namespace

ManagerSandbox::ManagerSandbox(std::uint64_t max_concurrent_downloads, Timing timing)
    : trigger(nullptr), timing_(std::move(timing)) {
  reload();
  // This runs after reload(), because the manager only exists once reload() has built it.
  dz::test::write_settings(*manager, [&](QueueSettings& settings) {
    settings.max_concurrent_downloads = max_concurrent_downloads;
  });
}

void ManagerSandbox::reload() {
  auto created = make_manager(box, timing_);
  manager = std::move(created.manager);
  trigger = std::move(created.queue_trigger);
}

void ManagerSandbox::set_list(std::vector<DownloadItem> items) {
  // write_list rebuilds the list's index afterwards, so any list can be put in, duplicates and
  // order included.
  dz::test::write_list(*manager, [&](std::vector<DownloadItem>& list) { list = std::move(items); });
}

DownloadItem ManagerSandbox::item(const std::string& id, DownloadStatus status) const {
  DownloadItem item;
  item.id = id;
  item.url = "http://127.0.0.1/" + id;
  item.filename = id;
  item.save_path = (box / id).string();
  item.status = status;
  item.created_at = 1;
  return item;
}

std::vector<DownloadItem> ManagerSandbox::saved() const {
  auto list = read_state_file(read_file(state_path()));
  if (!list) throw std::runtime_error("unreadable state file: " + list.error());
  return std::move(list).value();
}

DownloadStatus ManagerSandbox::status(const std::string& id) const {
  auto item = manager->get_download(id);
  if (!item) throw std::runtime_error("no download " + id);
  return item->status;
}

}  // namespace dz::test
