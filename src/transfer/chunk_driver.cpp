#include "transfer/chunk_driver.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <stop_token>
#include <variant>

#include "base/task_panic.h"
#include "engine/http_client.h"
#include "transfer/chunk_task.h"
#include "transfer/stream_threads.h"
#include "transfer/task_error.h"
#include "transfer/transfer_host.h"

namespace dz {
namespace {

using Clock = std::chrono::steady_clock;

bool limited(const TransferHost& host) {
  return host.speed_limit_kbps().value_or(0) > 0;
}

// The run's first final failure ends the download at once, before the run's stop reaches the
// siblings: their last reports come after it and are ignored, so a chunk that never got going
// stays Pending and the positions saved are the ones the failure found. Any thread.
//
// A new version on the server is the exception: it sends the download back to the queue from
// byte 0, so it waits until every task has ended (`finish()`); no sibling may then still write
// into the cut file or report a position of the old version.
class FirstFailure {
 public:
  explicit FirstFailure(const TransferContext& context) : context_(context) {}

  void take(std::string text) {
    {
      std::lock_guard lock(mutex_);
      if (text_) return;
      starts_over_ = context_.validator.start_over().has_value();
      if (!starts_over_) end_failed(context_, text);
      text_ = std::move(text);
    }
    context_.cancel.request_stop();  // not under the lock: the stop's callbacks run right here
  }
  // Every task has ended: the run's text, after the start over it was waiting for.
  std::optional<std::string> finish() {
    std::lock_guard lock(mutex_);
    if (text_ && starts_over_) end_failed(context_, *text_);
    starts_over_ = false;
    return text_;
  }

 private:
  const TransferContext& context_;
  std::mutex mutex_;
  std::optional<std::string> text_;
  bool starts_over_ = false;
};

struct Driven {
  bool failed = false;
  std::vector<ChunkInfo> handed_over;  // unfinished when a limit came, at their positions
};

enum class Pacing {
  Paced,   // each task waits inside its writes to keep its share of the speed limit
  Shared,  // the tasks share this thread and never wait there: a limit ends their requests
           // and hands what is left of them over to paced tasks
};

// Drives the tasks of `chunks` from this thread until each ended.
Driven drive(const TransferContext& context, const std::vector<const ChunkInfo*>& chunks,
             std::uint64_t chunk_count, Pacing pacing, FirstFailure& first_failure) {
  struct Entry {
    std::unique_ptr<ChunkTask> task;
    const ChunkInfo* chunk = nullptr;
    std::optional<Clock::time_point> next_attempt;  // set while it waits out a retry's pause
  };
  // The requests end at the run's stop, and at a hand-over.
  std::stop_source requests;
  const std::stop_callback run_stopped(context.cancel.get_token(),
                                       [&requests] { requests.request_stop(); });
  bool handing_over = false;
  ThrottleHooks throttle = stream_throttle(context.host, chunk_count, context.cancel.get_token());
  if (pacing == Pacing::Shared) {
    // Read at every block written, as a paced task reads its rate.
    throttle.rate = [&] {
      if (!handing_over && limited(context.host)) {
        handing_over = true;
        requests.request_stop();
      }
      return std::uint64_t{0};
    };
  }

  std::vector<Entry> entries(chunks.size());
  std::size_t unfinished = 0;
  Driven driven;
  auto conclude = [&](std::optional<std::string> text) {
    --unfinished;
    if (!text) return;
    driven.failed = true;
    first_failure.take(std::move(*text));
  };

  // Declared after the tasks, so that it ends (with any request still running) before them.
  HttpRequestGroup group(context.client);
  std::vector<bool> opened(chunks.size(), false);
  auto attempt = [&](std::size_t index) {
    Entry& entry = entries[index];
    if (!opened[index]) {
      ChunkTask::Opening opening = entry.task->open();
      if (opening.failure) return conclude(std::move(opening.failure));
      if (opening.retry) {
        entry.next_attempt = Clock::now() + *opening.retry;
        return;
      }
      opened[index] = true;
    }
    AttemptLoop& loop = entry.task->loop();
    if (auto end = loop.begin()) return conclude(entry.task->end(*end));
    group.start(index, loop.request(), loop.handler());
  };

  for (std::size_t i = 0; i < chunks.size(); ++i) {
    entries[i].chunk = chunks[i];
    entries[i].task = std::make_unique<ChunkTask>(context, *chunks[i], throttle);
    ++unfinished;
    attempt(i);
  }

  const std::stop_token stop = requests.get_token();
  while (unfinished > 0) {
    Clock::time_point until = Clock::time_point::max();
    for (const Entry& entry : entries) {
      if (entry.next_attempt) until = std::min(until, *entry.next_attempt);
    }
    for (auto& [index, result] : group.wait(stop, until)) {
      Entry& entry = entries[index];
      auto next = entry.task->loop().finish(result);
      if (auto* end = std::get_if<LoopResult>(&next)) {
        conclude(entry.task->end(*end));
      } else {
        entry.next_attempt = Clock::now() + std::get<std::chrono::nanoseconds>(next);
      }
    }
    const auto now = Clock::now();
    for (std::size_t i = 0; i < entries.size(); ++i) {
      Entry& entry = entries[i];
      if (!entry.next_attempt || (*entry.next_attempt > now && !stop.stop_requested())) continue;
      entry.next_attempt.reset();
      if (stop.stop_requested()) {
        conclude(entry.task->end({LoopEnd::Stopped, {}}));
      } else {
        attempt(i);
      }
    }
  }

  if (handing_over && !driven.failed && !context.cancel.stop_requested()) {
    for (const Entry& entry : entries) {
      if (entry.task->position() > entry.chunk->end_byte) continue;
      ChunkInfo rest = *entry.chunk;
      rest.current_byte = entry.task->position();
      driven.handed_over.push_back(rest);
    }
  }
  return driven;
}

// Counts the ends of the tasks on stream threads, for the run's thread to wait for all of them.
class Ends {
 public:
  // The last a task does with the run's state: the notification goes out under the lock, so
  // the waiter cannot see the end and drop this object before the call is over.
  void add() {
    std::lock_guard lock(mutex_);
    ++ended_;
    ready_.notify_one();
  }
  void wait_for(std::size_t count) {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return ended_ >= count; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::size_t ended_ = 0;
};

// Each task paced, on a stream thread of its own.
void run_on_threads(const TransferContext& context, const std::vector<const ChunkInfo*>& chunks,
                    std::uint64_t chunk_count, FirstFailure& first_failure) {
  Ends ends;  // outlives the tasks: every started one is waited for below
  std::size_t started = 0;
  try {
    for (const ChunkInfo* chunk : chunks) {
      run_on_stream_thread([&context, &ends, &first_failure, chunk, chunk_count] {
        try {
          (void)drive(context, {chunk}, chunk_count, Pacing::Paced, first_failure);
        } catch (...) {
          report_task_panic();
          first_failure.take(task_error_text(std::current_exception()));
        }
        ends.add();
      });
      ++started;
    }
  } catch (...) {
    first_failure.take(task_error_text(std::current_exception()));
  }
  ends.wait_for(started);
}

}  // namespace

std::optional<std::string> run_chunk_tasks(const TransferContext& context,
                                           const std::vector<const ChunkInfo*>& chunks,
                                           std::uint64_t chunk_count) {
  FirstFailure first_failure(context);
  try {
    if (limited(context.host)) {
      run_on_threads(context, chunks, chunk_count, first_failure);
    } else {
      Driven driven = drive(context, chunks, chunk_count, Pacing::Shared, first_failure);
      if (!driven.failed && !driven.handed_over.empty()) {
        std::vector<const ChunkInfo*> rest;
        for (const ChunkInfo& chunk : driven.handed_over) rest.push_back(&chunk);
        run_on_threads(context, rest, chunk_count, first_failure);
      }
    }
  } catch (...) {
    report_task_panic();
    first_failure.take(task_error_text(std::current_exception()));
  }
  return first_failure.finish();
}

}  // namespace dz
