// FakeWorker: a stand-in transfer for tests of the queue and of stopping downloads. It installs
// itself as the manager's worker body. Each run is recorded; by default it blocks until its stop
// is requested or the test releases it. Gates let a test hold runs before they look at their stop
// token, or after they have seen it. Its destructor stops and releases every run and waits until
// all worker threads of the manager have finished, so no run outlives the test.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include "download_manager/download_manager.h"

namespace dz::test {

class FakeWorker {
 public:
  enum class Ending {
    Blocks,  // until the run's stop is requested or release(id)
    AtOnce,
    Throws,
  };
  struct Run {
    std::string id;
    std::uint64_t run_number = 0;  // from the task map when the run began
    bool stop_seen_at_entry = false;
  };

  explicit FakeWorker(std::shared_ptr<DownloadManager> manager);
  ~FakeWorker();
  FakeWorker(const FakeWorker&) = delete;
  FakeWorker& operator=(const FakeWorker&) = delete;

  void set_ending(Ending ending);
  // Status a run writes into the list when it ends without being stopped (as a finished
  // transfer would); none by default.
  void set_end_status(std::optional<DownloadStatus> status);
  // Runs wait at entry, before looking at their stop token, until open_entry().
  void hold_entry();
  void open_entry();
  // Runs wait after their blocking ends (stopped or released) until release_exit().
  void hold_exit();
  void release_exit();
  // Ends the blocking of every run of this id.
  void release(const std::string& id);

  std::vector<Run> runs() const;
  // Waits until at least n runs have begun; false after the timeout.
  bool wait_for_runs(std::size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Waits until every run that has begun has finished its worker thread's work (clean-up and
  // trigger included); false after the timeout.
  bool wait_until_all_ended(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Opens every gate, stops and releases every run, and waits until every worker thread of the
  // manager (those in its task map and those that began here) has ended.
  void finish();

 private:
  void run(DownloadManager& manager, const std::string& id, std::stop_source cancel);

  std::shared_ptr<DownloadManager> manager_;
  mutable std::mutex mutex_;
  std::condition_variable_any changed_;
  Ending ending_ = Ending::Blocks;
  std::optional<DownloadStatus> end_status_;
  bool entry_held_ = false;
  bool exit_held_ = false;
  bool finishing_ = false;
  std::set<std::string> released_;
  std::vector<Run> runs_;
  std::vector<std::stop_source> stops_;
  std::vector<WorkerHandle> handles_;
};

}  // namespace dz::test
