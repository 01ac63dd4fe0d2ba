// RunFile: what the streams of one run share about the target file, so that a run writes only into
// the file it claimed and notices when another program changes it underneath. Each stream opens
// its own descriptor through open(), which must be the run's file (the identity the claim recorded,
// or the first one opened when none was recorded). Every write and resize goes through here under
// one lock (the kernel lets one write into a file proceed at a time anyway) and first checks that
// the file still has the length the run gave it: a file cut, grown or rewritten to another length
// by someone else is caught before another byte goes in. check(), at every progress window, before
// every attempt and before the download is marked completed, also makes sure that the path still
// names the run's file. The first change seen is kept (changed()); every later call fails with
// it, and the run ends the download through TransferHost::file_changed.
//
// Holds a descriptor of its own while the run lasts, so the inode cannot be freed and handed to
// another file while the path is compared with it. Thread-safe.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/unique_fd.h"
#include "models/file_identity.h"
#include "transfer/own_file.h"
#include "transfer/target_file.h"

namespace dz {

class RunFile {
 public:
  // `expected`: the identity recorded by the claim; nullopt or pending takes the first file opened.
  RunFile(std::string path, std::optional<FileIdentity> expected);

  // Opens the file at the path for one stream (TargetFile::open, content kept) and makes sure it
  // is the run's file; `truncate` then cuts it to length 0. The error text is the system's, or
  // the change's (then changed() holds it too).
  Result<TargetFile> open(bool truncate);
  // The one descriptor the run's chunks share (they write at their own offsets, see write_at):
  // the first call opens it as open(false) does, later ones hand it out again once the path is
  // seen still to name the run's file. A run of 32 chunks holds one descriptor on the file, not 32.
  Result<std::shared_ptr<const TargetFile>> open_shared();
  // Writes all of `bytes` at `offset` through `file` (open()'s or open_shared()'s), after the
  // length check.
  Status write_at(const TargetFile& file, std::uint64_t offset, std::string_view bytes);
  // Sets the file's length through `file`, after the length check.
  Status set_length(const TargetFile& file, std::uint64_t length);
  // The path still names the run's file, and the file has the length the run gave it. Succeeds
  // while no stream has opened the file.
  Status check();
  // The text of the first change seen; nullopt when none was.
  std::optional<std::string> changed() const;

 private:
  Error changed_to(std::string text);  // keeps the first text; the error of every later call
  Status same_length(int fd);          // the descriptor's length is the one the run gave it

  const std::string path_;
  const std::optional<FileIdentity> expected_;
  mutable std::mutex mutex_;
  UniqueFd held_;                             // the run's file, once a stream opened it
  std::shared_ptr<const TargetFile> shared_;  // the chunks' descriptor, once one opened it
  std::uint64_t length_ = 0;                  // the length the run has given the file
  std::optional<std::string> changed_;
};

}  // namespace dz
