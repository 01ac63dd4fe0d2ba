// A panic inside a task ends that task only: it is recorded through the task-panic hook, and the
// thread, the pool or the loop that ran the task goes on.
#include "base/task_panic.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>

#include "base/kept_threads.h"
#include "download_manager/download_manager.h"
#include "support/fake_worker.h"
#include "support/manager_access.h"
#include "support/manager_sandbox.h"
#include "support/task_panics.h"

namespace {

using namespace std::chrono_literals;
using dz::DownloadStatus;
using dz::test::FakeWorker;
using dz::test::ManagerSandbox;
using dz::test::TaskPanics;

dz::Timing triggers_only() {
  dz::Timing timing;
  timing.tick_interval = std::chrono::hours(1);
  timing.wall_ms = [] { return std::int64_t{0}; };
  return timing;
}

TEST(TaskPanic, WithoutAReporterNothingHappens) {
  try {
    throw std::runtime_error("nobody listens");
  } catch (...) {
    dz::report_task_panic();
  }
}

TEST(TaskPanic, AKeptThreadTaskThatThrowsIsRecordedAndThePoolServesTheNext) {
  TaskPanics panics;
  static auto* pool = new dz::KeptThreads(0, std::chrono::seconds(20));  // outlives the test
  pool->run([] { throw std::runtime_error("command fault"); });
  ASSERT_TRUE(panics.wait_for(1));
  std::promise<void> ran;
  pool->run([&ran] { ran.set_value(); });
  EXPECT_EQ(ran.get_future().wait_for(10s), std::future_status::ready);
  EXPECT_EQ(panics.texts(), std::vector<std::string>{"command fault"});
}

TEST(TaskPanic, AWorkerTaskThatThrowsIsRecordedAndTheQueueGoesOn) {
  TaskPanics panics;
  ManagerSandbox box(1, triggers_only());
  box.set_list({box.item("a", DownloadStatus::Queued), box.item("b", DownloadStatus::Queued)});
  FakeWorker fake(box.manager);
  fake.set_ending(FakeWorker::Ending::Throws);
  auto loop =
      dz::DownloadManager::start_scheduler_and_queue_loop(box.manager, std::move(box.trigger));
  ASSERT_TRUE(panics.wait_for(1));
  EXPECT_EQ(panics.texts()[0], "fake transfer fault");
  // The run ended like any other: once its download leaves Downloading, the next one starts.
  dz::test::write_list(*box.manager, [](std::vector<dz::DownloadItem>& items) {
    items[0].status = DownloadStatus::Failed;
  });
  fake.set_ending(FakeWorker::Ending::Blocks);
  box.manager->trigger_queue();
  ASSERT_TRUE(fake.wait_for_runs(2));
  EXPECT_EQ(fake.runs()[1].id, "b");
}

TEST(TaskPanic, AQueuePassThatThrowsIsRecordedAndTheNextPassRuns) {
  TaskPanics panics;
  ManagerSandbox box(3, triggers_only());
  box.set_list({box.item("a", DownloadStatus::Queued)});
  FakeWorker fake(box.manager);
  // The first start throws what no pass expects; later starts run the worker as usual.
  auto thrown = std::make_shared<std::atomic<bool>>(false);
  box.manager->set_thread_starter([thrown](std::function<void()> body) {
    if (!thrown->exchange(true)) throw 7;
    std::thread(std::move(body)).detach();
  });
  auto loop =
      dz::DownloadManager::start_scheduler_and_queue_loop(box.manager, std::move(box.trigger));
  ASSERT_TRUE(panics.wait_for(1));
  EXPECT_EQ(panics.texts(), std::vector<std::string>{"unknown"});

  dz::test::write_list(*box.manager, [&](std::vector<dz::DownloadItem>& items) {
    items.push_back(box.item("b", DownloadStatus::Queued));
  });
  box.manager->trigger_queue();
  ASSERT_TRUE(fake.wait_for_runs(1));
  EXPECT_EQ(fake.runs()[0].id, "b");
}

}  // namespace
