// The worker task: one run of the transfer and the clean-up that follows it on every path.
#include "download_manager/download_manager.h"

#include "base/task_panic.h"

namespace dz {

void DownloadManager::set_worker_body(WorkerBody body) {
  std::lock_guard lock(worker_body_mutex_);
  worker_body_ = std::move(body);
}

WorkerBody DownloadManager::worker_body() const {
  std::lock_guard lock(worker_body_mutex_);
  return worker_body_;
}

void DownloadManager::set_thread_starter(ThreadStarter starter) {
  std::lock_guard lock(worker_body_mutex_);
  thread_starter_ = std::move(starter);
}

ThreadStarter DownloadManager::thread_starter() const {
  std::lock_guard lock(worker_body_mutex_);
  return thread_starter_;
}

void DownloadManager::start_download_worker(const std::string& id, std::stop_source cancel,
                                            std::uint64_t run_number) noexcept {
  try {
    if (WorkerBody body = worker_body()) body(*this, id, std::move(cancel));
  } catch (...) {
    // The transfer reports its failures as values; an exception here is a fault in it, recorded as
    // a panic. The run still ends like any other, so its slot and its map entries are freed.
    report_task_panic();
  }
  finish_worker_run(id, run_number);
}

void DownloadManager::finish_worker_run(const std::string& id, std::uint64_t run_number) noexcept {
  // Entries with another run number belong to a newer run and stay.
  runs_.finish(id, run_number);
  trigger_queue();
}

}  // namespace dz
