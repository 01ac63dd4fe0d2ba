// The scheduler-and-queue loop: ticks release scheduled downloads and run a pass; every trigger
// message runs a pass.
#include <condition_variable>
#include <mutex>
#include <random>

#include "base/task_panic.h"
#include "download_manager/download_manager.h"

namespace dz {
namespace {

using Clock = std::chrono::steady_clock;

// Sleeps until the deadline or a stop request.
void sleep_until(std::stop_token stop, Clock::time_point deadline) {
  std::mutex mutex;
  std::condition_variable_any never;
  std::unique_lock lock(mutex);
  never.wait_until(lock, stop, deadline, [] { return false; });
}

// One pass of the loop. A panic in it ends only this pass: it is recorded, and the next tick or
// trigger runs the next pass.
void run_pass(DownloadManager& manager, bool tick) noexcept {
  try {
    if (tick) manager.release_scheduled(manager.wall_now_ms());
    manager.do_process_queue();
  } catch (...) {
    report_task_panic();
  }
}

void run_loop(DownloadManager& manager, QueueTriggerReceiver& trigger,
              Clock::duration tick_interval, std::stop_token stop) {
  Clock::time_point next_tick = Clock::now();  // the first tick comes at once
  bool trigger_open = true;
  std::minstd_rand coin(std::random_device{}());

  while (!stop.stop_requested()) {
    bool tick = false;
    bool message = false;
    if (Clock::now() >= next_tick) {
      // Both ready: either may win, so neither a stream of triggers nor late ticks starve the
      // other branch.
      tick = true;
      if (trigger_open && (coin() & 1u) != 0 && trigger.try_receive()) {
        tick = false;
        message = true;
      }
    } else if (trigger_open) {
      switch (trigger.wait_until(stop, next_tick)) {
        case QueueTriggerReceiver::Wake::Message:
          message = true;
          break;
        case QueueTriggerReceiver::Wake::TimedOut:
          tick = true;
          break;
        case QueueTriggerReceiver::Wake::Stopped:
          return;
        case QueueTriggerReceiver::Wake::Closed:
          trigger_open = false;  // only the trigger's branch ends; ticks go on
          continue;
      }
    } else {
      sleep_until(stop, next_tick);
      continue;
    }

    if (tick) next_tick += tick_interval;  // ticks due during a long pass come right after it
    if (tick || message) run_pass(manager, tick);
  }
}

}  // namespace

std::jthread DownloadManager::start_scheduler_and_queue_loop(
    std::shared_ptr<DownloadManager> manager, QueueTriggerReceiver trigger) {
  const Clock::duration tick_interval = manager->timing_.tick_interval;
  return std::jthread([manager = std::move(manager), trigger = std::move(trigger),
                       tick_interval](std::stop_token stop) mutable {
    run_loop(*manager, trigger, tick_interval, std::move(stop));
  });
}

bool DownloadManager::release_scheduled(std::int64_t now_ms) {
  const bool changed = list_.write([&](std::vector<DownloadItem>& items) {
    bool any = false;
    for (auto& item : items) {
      if (item.status != DownloadStatus::Scheduled || !item.scheduled_at) continue;
      if (now_ms < *item.scheduled_at) continue;
      item.status = DownloadStatus::Queued;
      any = true;
    }
    return any;
  });
  if (changed) save_state();
  return changed;
}

}  // namespace dz
