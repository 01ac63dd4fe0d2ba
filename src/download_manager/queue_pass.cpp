// One queue pass: which Queued downloads start now, and the start of their worker threads.
#include <algorithm>
#include <system_error>
#include <unordered_set>

#include "download_manager/download_manager.h"

namespace dz {

void DownloadManager::do_process_queue() {
  std::lock_guard pass(pass_mutex_);

  const std::uint64_t max_running =
      read_settings([](const QueueSettings& s) { return s.max_concurrent_downloads; });

  // A download whose previous worker has not ended yet (paused and resumed quickly) waits: two
  // workers writing one file at once would corrupt it. That worker's end triggers another pass.
  std::unordered_set<std::string> busy = with_task_map([](const TaskMap& tasks) {
    std::unordered_set<std::string> ids;
    for (const auto& [id, entry] : tasks) {
      if (!entry.handle.finished()) ids.insert(id);
    }
    return ids;
  });

  const std::vector<std::string> started = write_list([&](std::vector<DownloadItem>& items) {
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

  save_state();
  for (const auto& id : started) spawn_worker(id);
}

void DownloadManager::spawn_worker(const std::string& id) {
  const std::uint64_t run_number = next_run_number();
  // Made before the worker exists, so a pause that comes before the transfer looks is not lost.
  std::stop_source cancel;
  with_cancel_map([&](CancelMap& map) {
    map.insert_or_assign(id, CancelEntry{run_number, cancel});
  });
  // The task-map entry goes in before the thread starts, so a run that ends at once finds it and
  // removes it instead of leaving a stale entry behind.
  auto [handle, completion] = make_worker_handle();
  with_task_map([&](TaskMap& map) { map.insert_or_assign(id, TaskEntry{run_number, handle}); });

  try {
    std::thread([self = shared_from_this(), id, cancel, run_number,
                 completion = std::move(completion)]() mutable {
      self->start_download_worker(id, std::move(cancel), run_number);
      self.reset();
      completion.mark_finished();  // last: a waiter that sees the end finds nothing left to run
    }).detach();
  } catch (const std::system_error&) {
    // No thread could be made: end the run as if its worker had found nothing to do.
    finish_worker_run(id, run_number);
  }
}

}  // namespace dz
