/*
 * Guards the run's file for all its streams: open() compares each new descriptor with the run's
 * identity and keeps a duplicate of the first one as held_, and write_at(), set_length() and
 * check() first compare the file's length with length_, the length the run's own writes and
 * resizes left. All shared state is read and changed under mutex_. The first change found is
 * stored by changed_to() and returned by every later call. open_shared() falls back to open(false)
 * on its first call and afterwards only compares the path with held_.
 */
#include "transfer/run_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "transfer/own_file.h"

namespace dz {
namespace {

// Device and inode together name one file; inode numbers alone can repeat on different file
// systems.
bool same_inode(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

RunFile::RunFile(std::string path, std::optional<FileIdentity> expected)
    : path_(std::move(path)), expected_(std::move(expected)) {}

// Only the first text is kept, so a later, different change still reports the first one.
Error RunFile::changed_to(std::string text) {
  if (!changed_) changed_ = std::move(text);
  return Error{*changed_};
}

// Example: the run cut the file to 0 and wrote 100 bytes at 0, so length_ is 100; a file now 150
// bytes long fails here before anything is written.
Status RunFile::same_length(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return Error{errno_text(errno)};
  if (static_cast<std::uint64_t>(info.st_size) != length_) {
    return changed_to(std::string(kFileChanged));
  }
  return {};
}

// The path is opened before the lock is taken; every comparison with held_ and expected_ happens
// under it.
Result<TargetFile> RunFile::open(bool truncate) {
  auto opened = TargetFile::open(path_, TargetFile::Mode::Existing);
  if (!opened) return Error{opened.error()};
  const int fd = opened->descriptor();
  std::lock_guard lock(mutex_);
  if (changed_) return Error{*changed_};
  struct stat info {};
  if (::fstat(fd, &info) != 0) return Error{errno_text(errno)};
  if (held_) {
    // The held descriptor keeps the run's inode alive, so device and inode tell it apart.
    struct stat held {};
    if (::fstat(held_.get(), &held) != 0) return Error{errno_text(errno)};
    if (!same_inode(info, held)) return changed_to(std::string(kFileChanged));
  } else {
    // With no recorded identity, or a pending one, the first file opened becomes the run's file
    // without a comparison.
    if (expected_ && !expected_->pending()) {
      const auto identity = identity_of(fd);
      if (!identity) return Error{errno_text(errno)};
      if (*identity != *expected_) return changed_to(std::string(kFileChanged));
    }
    // The duplicate has close-on-exec set and stays open after this stream's TargetFile is closed.
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return Error{errno_text(errno)};
    held_ = UniqueFd(copy);
    // length_ comes from the file only on the first open; later opens keep what the run's writes
    // made it.
    length_ = static_cast<std::uint64_t>(info.st_size);
  }
  if (truncate) {
    // The length is checked before cutting, so a file changed since the first open is reported,
    // not cut to 0.
    if (auto same = same_length(fd); !same) return Error{same.error()};
    if (auto cut = opened->set_length(0); !cut) return Error{cut.error()};
    length_ = 0;
  }
  return opened;
}

Result<std::shared_ptr<const TargetFile>> RunFile::open_shared() {
  {
    std::lock_guard lock(mutex_);
    if (changed_) return Error{*changed_};
    if (shared_) {
      // What opening the path again would find out, without taking another descriptor.
      struct stat at_path {};
      // lstat does not follow a link put at the path, so a link fails the regular-file test.
      if (::lstat(path_.c_str(), &at_path) != 0) return Error{errno_text(errno)};
      if (!S_ISREG(at_path.st_mode)) return Error{std::string(kNotARegularFile)};
      struct stat held {};
      if (::fstat(held_.get(), &held) != 0) return Error{errno_text(errno)};
      if (!same_inode(at_path, held)) return changed_to(std::string(kFileChanged));
      return shared_;
    }
  }
  // The lock is released first because open() takes it itself and std::mutex is not recursive.
  auto opened = open(false);
  if (!opened) return Error{opened.error()};
  std::lock_guard lock(mutex_);
  // Two first calls at once: one descriptor stays, the other closes here.
  if (!shared_) shared_ = std::make_shared<const TargetFile>(std::move(*opened));
  return shared_;
}

Status RunFile::write_at(const TargetFile& file, std::uint64_t offset, std::string_view bytes) {
  std::lock_guard lock(mutex_);
  if (changed_) return Error{*changed_};
  if (auto same = same_length(file.descriptor()); !same) return same;
  const Status written = file.write_at(offset, bytes);
  if (!written) {
    // Part of it may be in: go on from the length the file has now.
    struct stat info {};
    if (::fstat(file.descriptor(), &info) == 0) length_ = static_cast<std::uint64_t>(info.st_size);
    return written;
  }
  // max, because a chunk may write below the end another chunk already reached: 10 bytes at 0
  // after 1000 bytes keep length_ at 1000.
  length_ = std::max<std::uint64_t>(length_, offset + bytes.size());
  return {};
}

Status RunFile::set_length(const TargetFile& file, std::uint64_t length) {
  std::lock_guard lock(mutex_);
  if (changed_) return Error{*changed_};
  if (auto same = same_length(file.descriptor()); !same) return same;
  if (auto set = file.set_length(length); !set) return set;
  length_ = length;
  return {};
}

Status RunFile::check() {
  std::lock_guard lock(mutex_);
  if (changed_) return Error{*changed_};
  if (!held_) return {};
  struct stat at_path {};
  if (::lstat(path_.c_str(), &at_path) != 0) {
    // Nothing at the path any more; the text gets the path appended.
    if (errno == ENOENT || errno == ENOTDIR) return changed_to(std::string(kFileGone) + path_);
    return {};  // cannot be looked at just now (no access): the next check will tell
  }
  struct stat held {};
  if (::fstat(held_.get(), &held) != 0) return Error{errno_text(errno)};
  if (!same_inode(at_path, held)) return changed_to(std::string(kFileChanged));
  // The length is read through the held descriptor, which stays open whether or not any stream's
  // own descriptor does.
  return same_length(held_.get());
}

std::optional<std::string> RunFile::changed() const {
  std::lock_guard lock(mutex_);
  return changed_;
}

}  // namespace dz
