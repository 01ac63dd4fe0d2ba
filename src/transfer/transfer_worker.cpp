#include "transfer/transfer_worker.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/task_panic.h"
#include "engine/http_client.h"
#include "transfer/chunk_driver.h"
#include "transfer/single_stream.h"
#include "transfer/target_file.h"
#include "transfer/target_folder.h"
#include "transfer/task_error.h"
#include "transfer/transfer_host.h"

namespace dz {
namespace {

enum class RunEnd {
  NothingToDo,  // not found, or no longer Downloading when the run looked
  Finished,     // marked completed or failed
  Stopped,      // the run's stop was requested
  Unfinished,   // nothing failed and nothing stopped it, yet not every chunk is complete
};

HttpClientOptions worker_client_options(const TransferTimings& timings) {
  HttpClientOptions options;
  options.user_agent = std::string(kDownloadUserAgent);
  options.max_redirects = 10;
  options.connect_timeout = timings.connect_timeout;
  options.read_timeout = timings.read_timeout;
  options.total_timeout = std::chrono::milliseconds(0);
  options.tcp_keepalive = timings.tcp_keepalive;
  options.max_idle_connections = 64;
  return options;
}

// One client for every run with the same client timings: its idle connections outlive a download,
// so the next chunk or download from that server takes one instead of connecting again (a queue of
// small files otherwise opens a connection, and a handle, per chunk of every file).
std::shared_ptr<const HttpClient> worker_client(const TransferTimings& timings) {
  struct Shared {
    std::mutex mutex;
    std::shared_ptr<const HttpClient> client;
    TransferTimings made_for;
  };
  static Shared& shared = *new Shared;  // never destroyed: runs may still hold it at exit
  std::lock_guard lock(shared.mutex);
  const TransferTimings& made = shared.made_for;
  if (!shared.client || made.connect_timeout != timings.connect_timeout ||
      made.read_timeout != timings.read_timeout || made.tcp_keepalive != timings.tcp_keepalive) {
    shared.client = std::make_shared<const HttpClient>(worker_client_options(timings));
    shared.made_for = timings;
  }
  return shared.client;
}

RunEnd run_segmented(const TransferContext& context) {
  TransferHost& host = context.host;
  const DownloadItem& run = context.run;
  const std::uint64_t chunk_count = run.chunks.size();

  std::vector<const ChunkInfo*> unfinished;
  for (const auto& chunk : run.chunks) {
    if (chunk.current_byte <= chunk.end_byte) {
      unfinished.push_back(&chunk);
    } else if (chunk.status != ChunkStatus::Completed) {
      // Every byte of it is there (its stop may have won the race with its last block).
      host.chunk_done(run.id, chunk.index, chunk.end_byte + 1);
    }
  }

  // The first failure ended the download as it came (unless the file was changed underneath the
  // run, its text). Ranges the siblings completed afterwards are recorded, not yet flushed.
  if (run_chunk_tasks(context, unfinished, chunk_count)) {
    flush_file_data(run.save_path);
    return RunEnd::Finished;
  }

  const auto now = host.download(run.id);
  const bool all_completed =
      now && std::all_of(now->chunks.begin(), now->chunks.end(), [](const ChunkInfo& chunk) {
        return chunk.status == ChunkStatus::Completed;
      });
  if (all_completed) {
    // Completed only when the file at the path is the one written, at the length written.
    if (const Status same = context.file.check(); !same) {
      end_failed(context, same.error());
    } else {
      host.completed(run.id);
    }
    return RunEnd::Finished;
  }
  return context.cancel.stop_requested() ? RunEnd::Stopped : RunEnd::Unfinished;
}

RunEnd run_transfer(TransferHost& host, const std::string& id, const std::stop_source& cancel,
                    const TransferTimings& timings) {
  auto copy = host.download(id);
  if (!copy || copy->status != DownloadStatus::Downloading) return RunEnd::NothingToDo;
  DownloadItem& run = *copy;

  if (const Status folder = make_target_folder(run.save_path); !folder) {
    host.failed(run.id, folder.error());
    return RunEnd::Finished;
  }
  switch (host.claim(run, cancel)) {
    case ClaimOutcome::Ready:
      break;
    case ClaimOutcome::Stopped:
      return RunEnd::Stopped;
    case ClaimOutcome::Failed:
      return RunEnd::Finished;
  }

  const bool segmented = run.supports_ranges && run.chunks.size() >= 2 && run.total_bytes > 0;
  const std::shared_ptr<const HttpClient> client = worker_client(timings);
  RunFile file(run.save_path, run.file_identity);
  const TransferContext context{host, run, *client, cancel, timings, file};
  RunEnd end = RunEnd::Stopped;
  if (segmented) {
    end = run_segmented(context);
  } else if (run_single_stream(context) == StreamEnd::Finished) {
    end = RunEnd::Finished;
  }
  // The stopped streams' last positions are in the list now; whatever save records them next
  // must not run ahead of the bytes on disk.
  if (end == RunEnd::Stopped) flush_file_data(run.save_path);
  return end;
}

bool still_downloading(const TransferHost& host, const std::string& id) {
  const auto item = host.download(id);
  return item && item->status == DownloadStatus::Downloading;
}

}  // namespace

void run_download(TransferHost& host, const std::string& id, const std::stop_source& cancel,
                  const TransferTimings& timings) {
  std::optional<std::string> failure;
  try {
    if (run_transfer(host, id, cancel, timings) == RunEnd::Unfinished) {
      failure = "Transfer ended before every chunk was complete";
    }
  } catch (...) {
    report_task_panic();
    failure = task_error_text(std::current_exception());
  }
  // A download never stays Downloading with no transfer behind it. A stopped run leaves the
  // status to whoever stopped it (and a newer run may own the download by now).
  if (!failure || cancel.stop_requested()) return;
  try {
    if (still_downloading(host, id)) host.failed(id, *failure);
  } catch (...) {
    // Out of memory even for the failure text: the load-time repair will pause it at restart.
  }
}

}  // namespace dz
