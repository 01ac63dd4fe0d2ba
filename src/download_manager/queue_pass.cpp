// One queue pass: which Queued downloads start now, and the start of their worker threads.
#include <algorithm>
#include <unordered_set>

#include "download_manager/download_manager.h"
#include "download_manager/manager_transfer_host.h"

namespace dz {

void DownloadManager::do_process_queue() {
  std::lock_guard pass(pass_mutex_);

  const std::uint64_t max_running =
      read_settings([](const QueueSettings& s) { return s.max_concurrent_downloads; });

  // A download whose previous worker has not ended yet (paused and resumed quickly) waits: two
  // workers writing one file at once would corrupt it. That worker's end triggers another pass.
  std::unordered_set<std::string> busy = runs_.busy();

  const std::vector<std::string> started = list_.write([&](std::vector<DownloadItem>& items) {
    std::vector<std::string> ids;
    const auto active = static_cast<std::uint64_t>(std::count_if(
        items.begin(), items.end(),
        [](const DownloadItem& item) { return item.status == DownloadStatus::Downloading; }));
    if (max_running <= active) return ids;
    const std::uint64_t room = max_running - active;
    for (auto& item : items) {
      if (ids.size() >= room) break;
      if (item.status != DownloadStatus::Queued || busy.contains(item.id)) continue;
      item.status = DownloadStatus::Downloading;
      item.error_message.reset();
      ids.push_back(item.id);
      busy.insert(item.id);  // a repeated id in a damaged list starts once
    }
    return ids;
  });
  if (started.empty()) return;

  // Nobody waits for the start to be on disk: a process killed before it is written restarts the
  // download from the positions saved before, which its file holds.
  save_state_soon();
  for (const auto& id : started) spawn_worker(id);
}

void DownloadManager::spawn_worker(const std::string& id) {
  std::uint64_t run_number = 0;
  try {
    // The entries go in before the thread starts: a pause that comes before the transfer looks is
    // not lost, and a run that ends at once finds its entries and removes them.
    RunRegistry::Begun run = runs_.begin(id);
    run_number = run.run_number;

    // Shared, so the body is copyable; a body that never runs marks the run finished when the
    // starter drops it.
    auto done = std::make_shared<WorkerCompletion>(std::move(run.completion));
    thread_starter()([self = shared_from_this(), id, cancel = std::move(run.cancel), run_number,
                      done]() mutable {
      self->start_download_worker(id, std::move(cancel), run_number);
      self.reset();
      done->mark_finished();  // last: a waiter that sees the end finds nothing left to run
    });
  } catch (const std::exception& e) {
    // No thread (or no memory for one): the download must not hold its slot as Downloading with
    // nothing behind it.
    fail_unstarted_run(id, e.what());
    finish_worker_run(id, run_number);
  }
}

void DownloadManager::fail_unstarted_run(const std::string& id,
                                         const std::string& reason) noexcept {
  try {
    const std::string message = "Could not start a worker thread: " + reason;
    const std::optional<bool> failed = list_.update(id, [&](DownloadItem& item) {
      if (item.status != DownloadStatus::Downloading) return false;
      set_failed(item, message);
      return true;
    });
    if (failed.value_or(false)) save_state_soon();
  } catch (...) {
    // Out of memory even for the text: the load-time repair pauses it at the next start.
  }
}

}  // namespace dz
