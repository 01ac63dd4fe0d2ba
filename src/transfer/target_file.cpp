/*
 * Opens, creates, writes and resizes the target file through the call pointers in file_calls(),
 * which a ScopedFileCalls replaces while it lives and puts back when destroyed. Every system call
 * is repeated while it fails with EINTR, and other failures become errno texts. A path that is a
 * link at its last component, a FIFO without a reader or any other non-regular file gives
 * kNotARegularFile. flush_file_data() syncs a file's data by path, without a TargetFile.
 */
#include "transfer/target_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <system_error>

#include "base/path_text.h"
#include "transfer/file_calls.h"

namespace dz {
namespace {

// Repeats the open only while a signal interrupts it; any other error stays in errno for the
// caller.
int open_retrying(const std::string& path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

bool is_regular(int fd) {
  struct stat info {};
  return ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
}

int create_file(const char* path, int flags, mode_t mode) {
  return ::open(path, flags, mode);
}

int open_file(const char* path, int flags) {
  return ::open(path, flags);
}

}  // namespace

FileCalls& file_calls() {
  // The pointers start at the real system calls; create_file and open_file give ::open, which
  // takes a variable argument list, the fixed signatures the pointers hold.
  static FileCalls calls{{&::pwrite}, {&::ftruncate}, {&create_file}, {&open_file}};
  return calls;
}

// The current pointers are saved before any is replaced; a null argument leaves that call as it
// is.
ScopedFileCalls::ScopedFileCalls(PwriteCall pwrite, FtruncateCall ftruncate, CreateCall create,
                                 OpenCall open)
    : pwrite_(file_calls().pwrite.load()),
      ftruncate_(file_calls().ftruncate.load()),
      create_(file_calls().create.load()),
      open_(file_calls().open.load()) {
  if (pwrite) file_calls().pwrite.store(pwrite);
  if (ftruncate) file_calls().ftruncate.store(ftruncate);
  if (create) file_calls().create.store(create);
  if (open) file_calls().open.store(open);
}

ScopedFileCalls::~ScopedFileCalls() {
  file_calls().pwrite.store(pwrite_);
  file_calls().ftruncate.store(ftruncate_);
  file_calls().create.store(create_);
  file_calls().open.store(open_);
}

Result<TargetFile> TargetFile::open(const std::string& path, Mode mode) {
  // The call would open whatever is at the path cut at the NUL.
  if (holds_nul(path)) return Error{errno_text(EINVAL)};
  // O_NOFOLLOW refuses a link at the last component (ELOOP); O_NONBLOCK keeps a FIFO from
  // blocking the open until a reader comes (ENXIO without one).
  int fd;
  do {
    fd = file_calls().open.load()(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    if (errno == ELOOP || errno == ENXIO) return Error{std::string(kNotARegularFile)};
    return Error{errno_text(errno)};
  }
  // The descriptor is owned from here on, so each early return below closes it.
  TargetFile file{UniqueFd(fd)};
  if (!is_regular(fd)) return Error{std::string(kNotARegularFile)};
  const int flags = ::fcntl(fd, F_GETFL);
  // O_NONBLOCK is only needed for the open; clearing it makes later writes block as usual.
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return Error{errno_text(errno)};
  if (mode == Mode::Truncate) {
    if (auto cut = file.set_length(0); !cut) return Error{cut.error()};
  }
  return file;
}

TargetFile::Created TargetFile::create_new(const std::string& path) {
  // The call would stop reading the path at its NUL and report what is at that other path.
  if (holds_nul(path)) return Created{Error{errno_text(EINVAL)}, false};
  int fd;
  do {
    fd = file_calls().create.load()(path.c_str(),
                                    O_WRONLY | O_CLOEXEC | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    const int error = errno;
    // The flag tells a path already taken (EEXIST) apart from every other failure.
    return Created{Error{errno_text(error)}, error == EEXIST};
  }
  return Created{TargetFile(UniqueFd(fd)), false};
}

Status TargetFile::write_at(std::uint64_t offset, std::string_view bytes) const {
  while (!bytes.empty()) {
    // off_t is signed, so a larger offset would turn negative in the cast; the test is made again
    // as offset grows after each partial write.
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
      return Error{errno_text(EFBIG)};
    }
    const ssize_t written = file_calls().pwrite.load()(fd_.get(), bytes.data(), bytes.size(),
                                                       static_cast<off_t>(offset));
    if (written < 0) {
      if (errno == EINTR) continue;
      return Error{errno_text(errno)};
    }
    // A zero-byte write of a non-empty buffer would make no progress and loop forever, so it is
    // reported as EIO.
    if (written == 0) return Error{errno_text(EIO)};
    bytes.remove_prefix(static_cast<std::size_t>(written));
    // A partial write moves both the buffer and the offset on, and the loop writes the rest.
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
    rc = file_calls().ftruncate.load()(fd_.get(), static_cast<off_t>(length));
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) return Error{errno_text(errno)};
  return {};
}

Result<std::uint64_t> TargetFile::length() const {
  struct stat info {};
  if (::fstat(fd_.get(), &info) != 0) return Error{errno_text(errno)};
  return static_cast<std::uint64_t>(info.st_size);
}

void flush_file_data(const std::string& path) {
  // Read-only is enough: fdatasync writes out the file's dirty pages whoever dirtied them.
  const UniqueFd fd(open_retrying(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  // A path that cannot be opened or is not a regular file is skipped without an error; fdatasync
  // failures other than EINTR are not reported either.
  if (!fd || !is_regular(fd.get())) return;
  while (::fdatasync(fd.get()) != 0 && errno == EINTR) {
  }
}

}  // namespace dz
