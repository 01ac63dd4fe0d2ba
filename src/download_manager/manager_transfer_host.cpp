#include "download_manager/manager_transfer_host.h"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "base/json_writer.h"
#include "download_manager/download_manager.h"
#include "download_manager/target_claim.h"
#include "transfer/own_file.h"
#include "transfer/resume_validator.h"
#include "transfer/target_file.h"
#include "transfer/transfer_stream.h"
#include "transfer/transfer_worker.h"

namespace dz {
namespace {

ChunkInfo* find_chunk(DownloadItem& item, std::uint64_t index) {
  for (auto& chunk : item.chunks) {
    if (chunk.index == index) return &chunk;
  }
  return nullptr;
}

bool finished(const DownloadItem& item) {
  return item.status == DownloadStatus::Completed || item.status == DownloadStatus::Failed;
}

std::uint64_t downloaded_sum(const DownloadItem& item) {
  std::uint64_t sum = 0;
  for (const auto& chunk : item.chunks) {
    if (chunk.current_byte > chunk.start_byte) sum += chunk.current_byte - chunk.start_byte;
  }
  return sum;
}

// Speeds are kept finite: the state file may hold any finite speed, and a sum of huge ones
// saturates at the largest double instead of overflowing to infinity, which no saved text can
// hold (the reader would then set the whole list aside).
double finite_speed(double speed) {
  return json_number(speed);
}

double speed_sum(const DownloadItem& item) {
  double sum = -0.0;  // a download without chunks reports negative zero
  for (const auto& chunk : item.chunks) sum += chunk.speed_bps;
  return finite_speed(sum);
}

std::uint64_t remaining_seconds(const DownloadItem& item, std::uint64_t downloaded, double speed) {
  if (!(speed > 0.0) || item.status != DownloadStatus::Downloading ||
      item.total_bytes <= downloaded) {
    return 0;
  }
  const double seconds = static_cast<double>(item.total_bytes - downloaded) / speed;
  // 2^64 as a double; anything at or above it saturates.
  constexpr double kLimit = 18446744073709551616.0;
  if (!(seconds < kLimit)) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(seconds);
}

// Every chunk back at its start, Pending, without speed; nothing counted as downloaded.
void restart_from_zero(DownloadItem& item) {
  for (auto& chunk : item.chunks) {
    chunk.current_byte = chunk.start_byte;
    chunk.status = ChunkStatus::Pending;
    chunk.speed_bps = 0.0;
  }
  item.downloaded_bytes = 0;
}

// Flushes the data of the file the download created, if it created one.
void flush_own_file(const DownloadList& list, const std::string& id) {
  const std::optional<std::optional<std::string>> path =
      list.view(id, [](const DownloadItem& item) -> std::optional<std::string> {
        return item.file_created ? std::optional<std::string>(item.save_path) : std::nullopt;
      });
  if (path && *path) flush_file_data(**path);
}

}  // namespace

void ManagerTransferHost::chunk_progress(const std::string& id, std::uint64_t index,
                                         std::uint64_t current_byte, double speed_bps) {
  speed_bps = finite_speed(speed_bps);
  list_.update(id, [&](DownloadItem& item) {
    if (finished(item)) return;
    const bool paused = item.status == DownloadStatus::Paused;
    if (ChunkInfo* chunk = find_chunk(item, index)) {
      // A Failed chunk is one a failed run left behind; a later run fetches it again, and its
      // reports count like any other's (the failed run's own late ones found the download Failed).
      if (chunk->status == ChunkStatus::Completed) return;
      chunk->current_byte = current_byte;
      chunk->speed_bps = paused ? 0.0 : speed_bps;
      if (item.status == DownloadStatus::Downloading) chunk->status = ChunkStatus::Downloading;
    }
    item.downloaded_bytes = downloaded_sum(item);
    if (paused) {
      item.speed_bps = 0.0;
      item.eta_seconds = 0;
    } else {
      item.speed_bps = speed_sum(item);
      item.eta_seconds = remaining_seconds(item, item.downloaded_bytes, item.speed_bps);
    }
  });
}

void ManagerTransferHost::single_progress(const std::string& id, std::uint64_t downloaded_bytes,
                                          double speed_bps) {
  speed_bps = finite_speed(speed_bps);
  list_.update(id, [&](DownloadItem& item) {
    if (finished(item)) return;
    const bool paused = item.status == DownloadStatus::Paused;
    item.downloaded_bytes = downloaded_bytes;
    item.speed_bps = paused ? 0.0 : speed_bps;
    if (item.chunks.size() == 1) {
      // The one chunk follows the stream whatever its own status.
      ChunkInfo& chunk = item.chunks.front();
      chunk.current_byte = downloaded_bytes;
      chunk.speed_bps = paused ? 0.0 : speed_bps;
      if (item.status == DownloadStatus::Downloading) chunk.status = ChunkStatus::Downloading;
    }
    item.eta_seconds = remaining_seconds(item, downloaded_bytes, speed_bps);
  });
}

void ManagerTransferHost::chunk_done(const std::string& id, std::uint64_t index,
                                     std::uint64_t position) {
  list_.update(id, [&](DownloadItem& item) {
    if (ChunkInfo* chunk = find_chunk(item, index)) {
      chunk->current_byte = position;
      chunk->status = ChunkStatus::Completed;
      chunk->speed_bps = 0.0;
    }
    item.downloaded_bytes = downloaded_sum(item);
  });
}

void ManagerTransferHost::completed(const std::string& id) {
  start_overs_.clear(id);
  // A Completed download says its bytes are all there: make them durable before that is saved.
  flush_own_file(list_, id);
  list_.update(id, [&](DownloadItem& item) {
    struct stat info {};
    const bool have_metadata = ::stat(item.save_path.c_str(), &info) == 0;
    const int stat_error = have_metadata ? 0 : errno;
    const auto length = static_cast<std::uint64_t>(info.st_size);

    std::optional<std::string> failure;
    if (!have_metadata && (stat_error == ENOENT || stat_error == ENOTDIR)) {
      // The bytes went to a file that someone removed meanwhile: nothing usable is on disk, and
      // whatever appears at the path later is not this download's.
      failure = std::string(kFileGone) + item.save_path;
      disown_file(item);
    } else if (have_metadata && item.file_created && item.file_identity &&
               !item.file_identity->pending() && !owns_file_at_path(item)) {
      // Another file (or a folder) took the path: the bytes went to the download's own file,
      // which is gone from there, and what is at the path is not the download's to keep.
      failure = std::string(kFileChanged);
      disown_file(item);
      restart_from_zero(item);
    } else if (have_metadata && item.total_bytes > 0 && length != item.total_bytes) {
      failure = "File size mismatch: expected " + std::to_string(item.total_bytes) +
                " bytes, got " + std::to_string(length) + " bytes on disk";
    }
    item.speed_bps = 0.0;
    item.eta_seconds = 0;
    if (failure) {
      item.status = DownloadStatus::Failed;
      item.error_message = std::move(failure);
      return;
    }
    item.status = DownloadStatus::Completed;
    if (item.total_bytes > 0) item.downloaded_bytes = item.total_bytes;
    item.completed_at = manager_.wall_now_ms();
    for (auto& chunk : item.chunks) {
      chunk.status = ChunkStatus::Completed;
      chunk.speed_bps = 0.0;
    }
  });
  // Nobody waits for this status; the file's bytes are flushed already, so any later write that
  // carries it is sound.
  list_.save_soon();
}

void set_failed(DownloadItem& item, const std::string& message) {
  item.status = DownloadStatus::Failed;
  item.speed_bps = 0.0;
  item.eta_seconds = 0;
  item.error_message = message;
  for (auto& chunk : item.chunks) {
    if (chunk.status == ChunkStatus::Downloading) {
      chunk.status = ChunkStatus::Failed;
      chunk.speed_bps = 0.0;
    }
  }
}

void ManagerTransferHost::failed(const std::string& id, const std::string& message) {
  const std::optional<std::optional<std::string>> own_file =
      list_.update(id, [&](DownloadItem& item) {
        set_failed(item, message);
        return item.file_created ? std::optional<std::string>(item.save_path) : std::nullopt;
      });
  // Progress reports of a Failed download are ignored, so the positions saved below are final:
  // their bytes reach the disk first.
  if (own_file && *own_file) flush_file_data(**own_file);
  list_.save_soon();
}

void ManagerTransferHost::file_changed(const std::string& id, const std::string& message) {
  list_.update(id, [&](DownloadItem& item) {
    set_failed(item, message);
    restart_from_zero(item);
  });
  list_.save();
}

void ManagerTransferHost::version_seen(const std::string& id,
                                       const std::optional<std::string>& validator) {
  const bool changed = list_
                           .update(id,
                                   [&](DownloadItem& item) {
                                     if (item.resume_validator == validator) return false;
                                     item.resume_validator = validator;
                                     return true;
                                   })
                           .value_or(false);
  // The positions saved from now on are of this version: a restart must find it beside them.
  if (changed) list_.save_soon();
}

void ManagerTransferHost::version_changed(const std::string& id,
                                          const std::optional<std::string>& validator) {
  const bool again = start_overs_.take(id, kStartOverLimit);
  const bool found = list_
                         .update(id,
                                 [&](DownloadItem& item) {
                                   // The run cut the file to nothing, whatever becomes of the
                                   // download.
                                   restart_from_zero(item);
                                   item.resume_validator = validator;
                                   item.speed_bps = 0.0;
                                   item.eta_seconds = 0;
                                   // A download paused meanwhile stays paused.
                                   if (item.status != DownloadStatus::Downloading) return true;
                                   if (again) {
                                     item.status = DownloadStatus::Queued;
                                   } else {
                                     set_failed(item, kept_changing_text());
                                   }
                                   return true;
                                 })
                         .value_or(false);
  // Nothing is left to count for a download that left the list meanwhile.
  if (!found) start_overs_.clear(id);
  list_.save();
}

std::optional<DownloadItem> ManagerTransferHost::download(const std::string& id) const {
  return list_.get(id);
}

std::optional<std::uint64_t> ManagerTransferHost::speed_limit_kbps() const {
  return manager_.speed_limit_kbps();
}

ClaimOutcome ManagerTransferHost::claim(DownloadItem& run, const std::stop_source& cancel) {
  return claim_target(list_, *this, run, cancel);
}

TransferHost::Clock::time_point ManagerTransferHost::now() const {
  return manager_.steady_now();
}

bool ManagerTransferHost::sleep(std::stop_token stop, std::chrono::nanoseconds delay) const {
  return sleep_unless_stopped(stop, delay);
}

ManagerTransferHost DownloadManager::transfer_host() {
  return ManagerTransferHost(*this, list_, start_overs_);
}

void DownloadManager::run_download_worker(const std::string& id, std::stop_source cancel) {
  ManagerTransferHost host = transfer_host();
  run_download(host, id, cancel, transfer_timings());
}

void DownloadManager::set_transfer_timings(const TransferTimings& timings) {
  std::lock_guard lock(timings_mutex_);
  timing_.transfer = timings;
}

TransferTimings DownloadManager::transfer_timings() const {
  std::lock_guard lock(timings_mutex_);
  return timing_.transfer;
}

}  // namespace dz
