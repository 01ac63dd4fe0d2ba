// TargetFile: one stream's own descriptor on a download's target file. Every write goes to an
// explicit offset (pwrite), so streams sharing the file never move each other's position and
// nothing is ever appended. Owned and used by one thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "download_manager/unique_fd.h"
#include "models/result.h"

namespace dz {

// The system's text for an errno value ("No such file or directory").
std::string errno_text(int error);

class TargetFile {
 public:
  enum class Mode {
    Existing,  // the file must exist; content kept
    Create,    // created when missing; content kept
    Truncate,  // created when missing; cut to length 0
  };

  // The error text is the system's description of why the open failed.
  static Result<TargetFile> open(const std::string& path, Mode mode);

  // Writes all of `bytes` at `offset` (retrying short writes). The error text is the system's.
  Status write_at(std::uint64_t offset, std::string_view bytes) const;
  Status set_length(std::uint64_t length) const;

 private:
  explicit TargetFile(UniqueFd fd) : fd_(std::move(fd)) {}
  UniqueFd fd_;
};

// Creates or keeps the file at `path` and gives it exactly `length` bytes (sparse where new).
// Errors: "Failed to open file for writing: ..." or "Failed to set file size: ...".
Status presize_target_file(const std::string& path, std::uint64_t length);

}  // namespace dz
