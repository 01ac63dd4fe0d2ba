// TargetFile: a descriptor on a download's target file. Every write goes to an explicit offset
// (pwrite), so streams sharing the file, or one descriptor (the chunks of a run, see
// RunFile::open_shared), never move each other's position and nothing is ever appended. Its
// const operations may be used from several threads at once.
//
// A target is only ever a regular file reached without following a symbolic link at its last
// component: a link or a special file planted at the path is refused, never written through.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/errno_text.h"
#include "base/result.h"
#include "base/unique_fd.h"

namespace dz {

// The error text for a target that is a symbolic link, a folder or a special file.
inline constexpr std::string_view kNotARegularFile = "Not a regular file";

class TargetFile {
 public:
  enum class Mode {
    Existing,  // the file must exist; content kept
    Truncate,  // the file must exist; cut to length 0
  };

  // Opens an existing regular file for writing. The error text is the system's description of
  // why the open failed, or kNotARegularFile.
  static Result<TargetFile> open(const std::string& path, Mode mode);

  // Creates the file, failing when any entry (a dangling link included) is at the path.
  struct Created;
  static Created create_new(const std::string& path);

  // Writes all of `bytes` at `offset` (retrying short writes). The error text is the system's.
  Status write_at(std::uint64_t offset, std::string_view bytes) const;
  Status set_length(std::uint64_t length) const;
  // The file's length, or the system's error text.
  Result<std::uint64_t> length() const;
  // The open descriptor, for looking at the file (its identity); stays owned here.
  int descriptor() const { return fd_.get(); }

 private:
  explicit TargetFile(UniqueFd fd) : fd_(std::move(fd)) {}
  UniqueFd fd_;
};

struct TargetFile::Created {
  Result<TargetFile> file;
  bool name_taken = false;  // something is at the path already; `file` holds the error
};

// Asks the system to write the file's data to the disk (fdatasync) and waits for it, so that
// positions saved afterwards never run ahead of what a power cut leaves. Only a regular file is
// flushed; every failure is ignored.
void flush_file_data(const std::string& path);

}  // namespace dz
