#include "download_manager/target_claim.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/path_text.h"
#include "naming/file_names.h"
#include "store/download_list.h"
#include "transfer/own_file.h"
#include "transfer/target_file.h"

namespace dz {
namespace {

namespace fs = std::filesystem;

// The length of the regular file at `path` (a link there is not followed and counts as none).
std::optional<std::uint64_t> regular_file_length(const std::string& path) {
  struct stat info {};
  if (holds_nul(path) || ::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return std::nullopt;
  }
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

// The download's recorded identity when its record says it created the file at its path and no
// other download says the same of that path (an older state file may hold such pairs; neither may
// write then); nullopt otherwise. The inner nullopt: created, identity not recorded.
std::optional<std::optional<FileIdentity>> claimed_identity(const std::vector<DownloadItem>& items,
                                                            const ListIndex& index,
                                                            const std::string& id) {
  const DownloadItem* self = index.find(items, id);
  if (!self || !self->file_created) return std::nullopt;
  // Through the index: a scan of a long list for every run made many small downloads slow.
  const auto sharing = index.targeting(items, self->save_path);
  const bool shared = std::any_of(sharing.begin(), sharing.end(), [&](const DownloadItem* other) {
    return other != self && other->file_created;
  });
  if (shared) return std::nullopt;
  return self->file_identity;
}

// Keeps the download's own file: records its identity (a record from before identities were
// kept, or one saved just before the file was made, learns it here) and, when `restart`, brings
// the positions back to zero; saves when the record changed, so that no state file pairs the file
// with positions it does not hold.
void keep_own_file(DownloadList& list, DownloadItem& run, const FileIdentity& identity,
                   bool restart) {
  if (restart) restart_from_zero(run);
  run.file_created = true;
  run.file_identity = identity;
  const bool changed = list.update(run.id,
                                   [&](DownloadItem& item) {
                                     bool differs = restart && restart_from_zero(item);
                                     differs |=
                                         !item.file_created || item.file_identity != identity;
                                     item.file_created = true;
                                     item.file_identity = identity;
                                     return differs;
                                   })
                           .value_or(false);
  if (changed) list.save();
}

ClaimOutcome fail(TransferHost& host, const std::string& id, const std::string& text) {
  host.failed(id, text);
  return ClaimOutcome::Failed;
}

// Sizes the file when the size is known; a failure ends the download.
ClaimOutcome size_file(TransferHost& host, const DownloadItem& run, const TargetFile& file) {
  if (run.total_bytes == 0) return ClaimOutcome::Ready;
  if (auto sized = file.set_length(run.total_bytes); !sized) {
    return fail(host, run.id, "Failed to set file size: " + sized.error());
  }
  return ClaimOutcome::Ready;
}

// True when no file-system entry (a dangling link included) is at `path`. An entry that cannot be
// looked at for another reason (no access to the folder, a NUL in the path) counts as free:
// creating it then fails with that reason, so the search for a free name always ends.
bool nothing_at(const std::string& path) {
  struct stat info {};
  return holds_nul(path) || ::lstat(path.c_str(), &info) != 0;
}

struct Reservation {
  ClaimOutcome outcome = ClaimOutcome::Stopped;
  std::string filename;
  std::string save_path;
  // The list changed; otherwise the reservation is the one made when the download was added (or
  // by an earlier run), which an earlier save took to disk.
  bool changed = false;
};

// Starts the download over and reserves the name of the file it is about to create, under the
// list's write lock: its own name, or, when something is at that path or another download that is
// neither Completed nor Failed uses it (those hold it through their files), the next free " (n)"
// name the way adding chooses it. The record takes the name with a pending identity, so that a
// process killed after the file was made but before its identity was saved finds that file (empty,
// or carrying the download's owner mark) its own at the next start, not a stray file in its way.
// Every other record that claimed a file at that path loses the claim (nothing is there).
Reservation reserve_name(std::vector<DownloadItem>& items, ListIndex& index,
                         const std::string& id) {
  DownloadItem* self = DownloadList::find(items, id);
  if (!self || self->status != DownloadStatus::Downloading) return {};
  const bool restarted = restart_from_zero(*self);
  const fs::path folder = normal_path(fs::path(self->save_path).parent_path());
  const std::string filename = self->filename;
  const auto [stem, ext] = split_filename_stem_ext(filename);
  for (std::uint64_t n = 0;; ++n) {
    std::string name = n == 0 ? filename : format_dedupe_filename(stem, ext, n);
    std::string target = n == 0 ? self->save_path : (folder / name).string();
    if (index.reserved(items, target, self) || !nothing_at(target)) continue;
    bool changed = restarted || n != 0 || !self->file_created || !self->file_identity ||
                   !self->file_identity->pending();
    for (DownloadItem* other : index.targeting(items, target)) {
      if (other == self) continue;
      changed |= other->file_created || other->file_identity.has_value();
      disown_file(*other);
    }
    self->filename = name;
    self->save_path = target;
    self->file_created = true;
    self->file_identity = FileIdentity{};
    index.renamed(*self);
    return Reservation{ClaimOutcome::Ready, std::move(name), std::move(target), changed};
  }
}

struct Creation {
  ClaimOutcome outcome = ClaimOutcome::Stopped;
  bool name_taken = false;  // something appeared at the reserved path: reserve again
  std::optional<TargetFile> file;
  FileIdentity identity;
  bool marked = false;  // the file carries the download's owner mark
  std::string error;
};

// Creates the reserved file exclusively, under the list's write lock so that no addition picks
// the name in between, marks it as the download's and records its identity.
Creation create_reserved(std::vector<DownloadItem>& items, const std::string& id,
                         const std::string& target) {
  DownloadItem* self = DownloadList::find(items, id);
  if (!self || self->status != DownloadStatus::Downloading || self->save_path != target) return {};
  TargetFile::Created created = TargetFile::create_new(target);
  Creation made;
  if (created.name_taken) {
    made.name_taken = true;
    return made;
  }
  if (!created.file) {
    made.outcome = ClaimOutcome::Failed;
    made.error = "Failed to open file for writing: " + created.file.error();
    return made;
  }
  const auto identity = identity_of(created.file->descriptor());
  if (!identity) {
    made.outcome = ClaimOutcome::Failed;
    made.error = "Failed to open file for writing: " + errno_text(errno);
    return made;
  }
  self->file_identity = *identity;
  made.marked = mark_own_file(created.file->descriptor(), id);
  made.outcome = ClaimOutcome::Ready;
  made.file = std::move(*created.file);
  made.identity = *identity;
  return made;
}

}  // namespace

ClaimOutcome claim_target(DownloadList& list, TransferHost& host, DownloadItem& run,
                          const std::stop_source& cancel) {
  const auto recorded =
      list.read_indexed([&](const std::vector<DownloadItem>& items, const ListIndex& index) {
        return claimed_identity(items, index, run.id);
      });
  if (recorded && regular_file_length(run.save_path)) {
    auto opened = TargetFile::open(run.save_path, TargetFile::Mode::Existing);
    if (!opened) {
      return fail(host, run.id, "Failed to open file for writing: " + opened.error());
    }
    const auto identity = identity_of(opened->descriptor());
    const auto length = opened->length();
    if (identity && length &&
        is_own_file(run.id, *recorded,
                    FoundFile{*identity, *length, owner_mark_of(opened->descriptor())})) {
      // Shorter than the positions say (cut by someone): its bytes cannot be trusted.
      keep_own_file(list, run, *identity, *length < farthest_position(run));
      return size_file(host, run, *opened);
    }
  }

  // No file of this download is at the path: nothing fetched so far is on disk. The reset and the
  // reserved name reach the state file before the file is made; its identity, or the file's owner
  // mark, tells the file apart as the download's before any byte is fetched.
  for (;;) {
    if (cancel.stop_requested()) return ClaimOutcome::Stopped;
    const Reservation reserved =
        list.write_indexed([&](std::vector<DownloadItem>& items, ListIndex& index) {
          return reserve_name(items, index, run.id);
        });
    if (reserved.outcome != ClaimOutcome::Ready) return reserved.outcome;
    restart_from_zero(run);
    run.filename = reserved.filename;
    run.save_path = reserved.save_path;
    run.file_created = true;
    run.file_identity = FileIdentity{};
    // A reservation made when the download was added is on disk once that addition's save is.
    if (reserved.changed) {
      list.save();
    } else {
      list.settle();
    }
    if (cancel.stop_requested()) return ClaimOutcome::Stopped;

    Creation made = list.write([&](std::vector<DownloadItem>& items) {
      return create_reserved(items, run.id, reserved.save_path);
    });
    if (made.name_taken) continue;
    if (made.outcome == ClaimOutcome::Failed) return fail(host, run.id, made.error);
    if (made.outcome == ClaimOutcome::Stopped) return ClaimOutcome::Stopped;
    // The owner mark keeps the file the download's until its identity is saved, so the identity
    // rides with the next save; without the mark, it goes to disk before the first byte. Writing
    // the whole list here for every file was most of what many small downloads cost.
    if (made.marked) {
      list.save_soon();
    } else {
      list.save();
    }
    run.file_identity = made.identity;
    return size_file(host, run, *made.file);
  }
}

}  // namespace dz
