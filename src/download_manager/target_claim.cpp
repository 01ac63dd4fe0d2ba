#include "download_manager/target_claim.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "download_manager/download_manager.h"
#include "download_manager/target_file.h"
#include "naming/file_names.h"

namespace dz {
namespace {

namespace fs = std::filesystem;

// The length of the regular file at `path` (a link there is not followed and counts as none).
std::optional<std::uint64_t> regular_file_length(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return static_cast<std::uint64_t>(info.st_size);
}

// The farthest byte any chunk claims to have on disk.
std::uint64_t farthest_position(const DownloadItem& item) {
  std::uint64_t farthest = 0;
  for (const auto& chunk : item.chunks) {
    if (chunk.current_byte > chunk.start_byte) farthest = std::max(farthest, chunk.current_byte);
  }
  return farthest;
}

// Every chunk back at its start; true when anything changed.
bool restart_from_zero(DownloadItem& item) {
  bool changed = item.downloaded_bytes != 0;
  for (auto& chunk : item.chunks) {
    changed |= chunk.current_byte != chunk.start_byte || chunk.status != ChunkStatus::Pending;
    chunk.current_byte = chunk.start_byte;
    chunk.status = ChunkStatus::Pending;
    chunk.speed_bps = 0.0;
  }
  item.downloaded_bytes = 0;
  return changed;
}

// True when the download's record says it created the file at its path and no other download
// says the same of that path (an older state file may hold such pairs; neither may write then).
bool claims_its_file(const std::vector<DownloadItem>& items, const ListIndex& index,
                     const std::string& id) {
  const DownloadItem* self = index.find(items, id);
  if (!self || !self->file_created) return false;
  const auto sharing = index.targeting(items, self->save_path);
  return std::none_of(sharing.begin(), sharing.end(), [&](const DownloadItem* other) {
    return other != self && other->file_created;
  });
}

// Brings the list's record and the run's copy back to zero and saves, so that no state file
// pairs the file about to be made with positions it does not hold.
void restart_and_save(DownloadList& list, DownloadItem& run, bool keeps_file) {
  restart_from_zero(run);
  run.file_created = keeps_file;
  const bool changed = list.update(run.id,
                                   [&](DownloadItem& item) {
                                     bool reset = restart_from_zero(item);
                                     reset |= item.file_created != keeps_file;
                                     item.file_created = keeps_file;
                                     return reset;
                                   })
                           .value_or(false);
  if (changed) list.save();
}

ClaimOutcome fail(DownloadManager& manager, const std::string& id, const std::string& text) {
  manager.mark_failed(id, text);
  return ClaimOutcome::Failed;
}

// Sizes the file when the size is known; a failure ends the download.
ClaimOutcome size_file(DownloadManager& manager, const DownloadItem& run, const TargetFile& file) {
  if (run.total_bytes == 0) return ClaimOutcome::Ready;
  if (auto sized = file.set_length(run.total_bytes); !sized) {
    return fail(manager, run.id, "Failed to set file size: " + sized.error());
  }
  return ClaimOutcome::Ready;
}

struct Creation {
  ClaimOutcome outcome = ClaimOutcome::Stopped;
  std::optional<TargetFile> file;
  std::string error;
  std::string filename;
  std::string save_path;
};

// Creates the download's file exclusively under the list's write lock, so that no other run or
// addition can take the same name in between; when something is at the path already, the next
// free " (n)" name the way adding chooses it. The record takes the name and the claim; every
// other record that claimed a file at that path loses the claim (that file is gone).
Creation create_exclusively(std::vector<DownloadItem>& items, ListIndex& index,
                            const std::string& id) {
  DownloadItem* self = DownloadList::find(items, id);
  if (!self || self->status != DownloadStatus::Downloading) return {};
  const fs::path folder = normal_path(fs::path(self->save_path).parent_path());
  const std::string filename = self->filename;
  const auto [stem, ext] = split_filename_stem_ext(filename);
  for (std::uint64_t n = 0;; ++n) {
    std::string name = n == 0 ? filename : format_dedupe_filename(stem, ext, n);
    std::string target = n == 0 ? self->save_path : (folder / name).string();
    // Every other download that is not Completed reserves its name (a Completed one holds it
    // through its file, which the exclusive create finds).
    if (index.reserved(items, target, self)) continue;
    TargetFile::Created created = TargetFile::create_new(target);
    if (created.name_taken) continue;
    Creation made;
    if (!created.file) {
      made.outcome = ClaimOutcome::Failed;
      made.error = "Failed to open file for writing: " + created.file.error();
      return made;
    }
    self->filename = name;
    self->save_path = target;
    self->file_created = true;
    index.renamed(*self);
    // Through the index: a scan of a long list for every new file made many small downloads slow.
    for (DownloadItem* other : index.targeting(items, target)) {
      if (other != self) other->file_created = false;
    }
    made.outcome = ClaimOutcome::Ready;
    made.file = std::move(*created.file);
    made.filename = std::move(name);
    made.save_path = std::move(target);
    return made;
  }
}

}  // namespace

ClaimOutcome claim_target(DownloadManager& manager, DownloadItem& run,
                          const std::stop_source& cancel) {
  const bool claimed = manager.list_.read_indexed(
      [&](const std::vector<DownloadItem>& items, const ListIndex& index) {
        return claims_its_file(items, index, run.id);
      });
  if (claimed) {
    if (const auto length = regular_file_length(run.save_path)) {
      // Shorter than the positions say (cut by someone): its bytes cannot be trusted.
      if (*length < farthest_position(run)) restart_and_save(manager.list_, run, true);
      auto opened = TargetFile::open(run.save_path, TargetFile::Mode::Existing);
      if (!opened) {
        return fail(manager, run.id, "Failed to open file for writing: " + opened.error());
      }
      return size_file(manager, run, *opened);
    }
  }

  // No file of this download is at the path: nothing fetched so far is on disk.
  restart_and_save(manager.list_, run, false);
  if (cancel.stop_requested()) return ClaimOutcome::Stopped;
  Creation made =
      manager.list_.write_indexed([&](std::vector<DownloadItem>& items, ListIndex& index) {
        return create_exclusively(items, index, run.id);
      });
  if (made.outcome == ClaimOutcome::Failed) return fail(manager, run.id, made.error);
  if (made.outcome == ClaimOutcome::Stopped) return ClaimOutcome::Stopped;
  // The claim, and a new name, reach the state file before any byte is fetched: a process killed
  // after this knows the file as its own at the next start, instead of leaving it behind and
  // starting again under another name.
  manager.save_state();
  run.filename = std::move(made.filename);
  run.save_path = std::move(made.save_path);
  run.file_created = true;
  return size_file(manager, run, *made.file);
}

}  // namespace dz
