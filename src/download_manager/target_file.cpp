/*
 * Wraps one write-only descriptor on a target file. open() turns the mode into open flags.
 * write_at loops pwrite until every byte is at its offset. set_length uses ftruncate. Every call
 * retries EINTR and gives the system's errno text on failure. presize_target_file opens with
 * Create, then sets the length, and prefixes each error with its step.
 */
#include "download_manager/target_file.h"

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <system_error>

namespace dz {

std::string errno_text(int error) {
  return std::error_code(error, std::generic_category()).message();
}

Result<TargetFile> TargetFile::open(const std::string& path, Mode mode) {
  int flags = O_WRONLY | O_CLOEXEC;
  // Existing leaves out O_CREAT, so a missing file fails with the system's error.
  if (mode != Mode::Existing) flags |= O_CREAT;
  if (mode == Mode::Truncate) flags |= O_TRUNC;
  int fd;
  do {
    // 0666 is further narrowed by the process umask.
    fd = ::open(path.c_str(), flags, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return Error{errno_text(errno)};
  return TargetFile(UniqueFd(fd));
}

Status TargetFile::write_at(std::uint64_t offset, std::string_view bytes) const {
  while (!bytes.empty()) {
    // An offset beyond what off_t holds fails with EFBIG instead of wrapping when cast.
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
      return Error{errno_text(EFBIG)};
    }
    const ssize_t written =
        ::pwrite(fd_.get(), bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (written < 0) {
      if (errno == EINTR) continue;
      return Error{errno_text(errno)};
    }
    // A write of zero bytes would loop for ever, so it ends as EIO.
    if (written == 0) return Error{errno_text(EIO)};
    bytes.remove_prefix(static_cast<std::size_t>(written));
    offset += static_cast<std::uint64_t>(written);
  }
  return {};
}

Status TargetFile::set_length(std::uint64_t length) const {
  if (length > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
    return Error{errno_text(EFBIG)};
  }
  int rc;
  do {
    rc = ::ftruncate(fd_.get(), static_cast<off_t>(length));
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) return Error{errno_text(errno)};
  return {};
}

Status presize_target_file(const std::string& path, std::uint64_t length) {
  auto file = TargetFile::open(path, TargetFile::Mode::Create);
  if (!file) return Error{"Failed to open file for writing: " + file.error()};
  if (auto sized = file->set_length(length); !sized) {
    return Error{"Failed to set file size: " + sized.error()};
  }
  return {};
}

}  // namespace dz
