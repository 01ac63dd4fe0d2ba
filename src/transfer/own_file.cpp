/*
 * Tells a download's own file apart from whatever else sits at its path. identity_of() and
 * owner_mark_of() read a file's identity and owner mark from an open descriptor.
 * find_regular_file() and open_own_file_for_reading() gather those, together with the length, into
 * a FoundFile, and is_own_file() compares that with what the download recorded. Paths are opened
 * without following a final link and without blocking, and the file is then checked through the
 * same descriptor that is judged or handed back.
 */
#include "transfer/own_file.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>

#include <cerrno>

#include "base/errno_text.h"
#include "base/path_text.h"
#include "base/unique_fd.h"
#include "transfer/target_file.h"

namespace dz {

std::optional<FileIdentity> identity_of(int fd) {
  struct statx info {};
  // statx with an empty path and AT_EMPTY_PATH looks at the descriptor itself; without an inode in
  // the mask there is no identity at all.
  if (::statx(fd, "", AT_EMPTY_PATH, STATX_INO | STATX_BTIME, &info) != 0 ||
      !(info.stx_mask & STATX_INO)) {
    return std::nullopt;
  }
  FileIdentity identity;
  identity.device = ::makedev(info.stx_dev_major, info.stx_dev_minor);
  identity.inode = info.stx_ino;
  // A birth time before the epoch cannot become an unsigned count, so it is left out like a
  // missing one.
  if ((info.stx_mask & STATX_BTIME) && info.stx_btime.tv_sec >= 0) {
    // Example: tv_sec 2 and tv_nsec 5 give 2000000005.
    identity.birth_ns =
        static_cast<std::uint64_t>(info.stx_btime.tv_sec) * 1'000'000'000u + info.stx_btime.tv_nsec;
  }
  // The kernel writes an int here whatever the request's declared type says.
  int generation = 0;
  // Where the file system has no generation, the field keeps the value FileIdentity starts with.
  if (::ioctl(fd, FS_IOC_GETVERSION, &generation) == 0) {
    identity.generation = static_cast<std::uint32_t>(generation);
  }
  return identity;
}

bool mark_own_file(int fd, const std::string& id) {
  // An empty id is never set, so an empty result from owner_mark_of() can only mean no mark.
  return !id.empty() && ::fsetxattr(fd, kOwnerMark, id.data(), id.size(), 0) == 0;
}

std::string owner_mark_of(int fd) {
  // Ids are UUIDs; a longer mark is no id of ours (ERANGE reads as none).
  char value[128];
  // fgetxattr() returns -1 on any error, including a value longer than the buffer; that, like a
  // zero-length value, gives an empty string.
  const ssize_t size = ::fgetxattr(fd, kOwnerMark, value, sizeof value);
  return size > 0 ? std::string(value, static_cast<std::size_t>(size)) : std::string();
}

std::optional<FoundFile> find_regular_file(const std::string& path) {
  if (holds_nul(path)) return std::nullopt;  // the file at the path cut there is another one
  int fd;
  // Retried only when a signal interrupted the call. O_NONBLOCK keeps a FIFO at the path from
  // holding the thread, and O_NOFOLLOW makes a final link fail the open.
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  const UniqueFd file(fd);
  if (!file) return std::nullopt;
  struct stat info {};
  // fstat() on the opened descriptor checks the very file that was opened, not whatever the path
  // names a moment later.
  if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  const auto identity = identity_of(file.get());
  if (!identity) return std::nullopt;
  return FoundFile{*identity, static_cast<std::uint64_t>(info.st_size), owner_mark_of(file.get())};
}

ReadOpening open_for_reading(const std::string& path) {
  // NotARegularFile gets the fixed text because its error can be 0; every other refusal carries
  // the system's text for `error`.
  const auto refused = [](ReadRefusal refusal, int error) {
    return ReadOpening{UniqueFd(), refusal,
                       refusal == ReadRefusal::NotARegularFile ? std::string(kNotARegularFile)
                                                               : errno_text(error)};
  };
  // The call would open whatever is at the path cut at the NUL.
  if (holds_nul(path)) return refused(ReadRefusal::Failed, EINVAL);
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  UniqueFd file(fd);
  if (!file) {
    const int error = errno;
    if (error == ENOENT || error == ENOTDIR) return refused(ReadRefusal::Missing, error);
    // ELOOP is what O_NOFOLLOW gives for a link at the last component; ENXIO is what open gives
    // for some special files.
    if (error == ELOOP || error == ENXIO) return refused(ReadRefusal::NotARegularFile, error);
    return refused(ReadRefusal::Failed, error);
  }
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) return refused(ReadRefusal::Failed, errno);
  if (!S_ISREG(info.st_mode)) return refused(ReadRefusal::NotARegularFile, 0);
  const int flags = ::fcntl(file.get(), F_GETFL);
  // Back to blocking reads, now that the descriptor is known to hold a regular file.
  if (flags < 0 || ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
    return refused(ReadRefusal::Failed, errno);
  }
  return ReadOpening{std::move(file), ReadRefusal::None, std::string()};
}

ReadOpening open_own_file_for_reading(const DownloadItem& item) {
  ReadOpening opening = open_for_reading(item.save_path);
  if (opening.refusal != ReadRefusal::None) return opening;
  struct stat info {};
  const auto identity = identity_of(opening.file.get());
  // Identity and size come from the descriptor that is returned, so the file judged is the file
  // that will be read.
  if (!identity || ::fstat(opening.file.get(), &info) != 0) {
    return ReadOpening{UniqueFd(), ReadRefusal::Failed, errno_text(errno)};
  }
  const FoundFile found{*identity, static_cast<std::uint64_t>(info.st_size),
                        owner_mark_of(opening.file.get())};
  // Without file_created the answer is NotOwn, even where is_own_file() alone would accept the
  // file.
  if (!item.file_created || !is_own_file(item.id, item.file_identity, found)) {
    return ReadOpening{UniqueFd(), ReadRefusal::NotOwn, std::string(kNotOwnFile)};
  }
  return opening;
}

bool is_own_file(const std::string& id, const std::optional<FileIdentity>& recorded,
                 const FoundFile& found) {
  if (!recorded) return true;
  // A pending identity accepts an empty file, or one whose mark equals a non-empty id; a 10-byte
  // file with no mark is refused.
  if (recorded->pending()) return found.length == 0 || (!id.empty() && found.owner_mark == id);
  return *recorded == found.identity;
}

bool owns_file_at_path(const DownloadItem& item) {
  if (!item.file_created) return false;
  const auto found = find_regular_file(item.save_path);
  // No regular file at the path counts as not owned.
  return found && is_own_file(item.id, item.file_identity, *found);
}

void disown_file(DownloadItem& item) {
  // Both fields are cleared together, so owns_file_at_path() turns false for the item from here
  // on.
  item.file_created = false;
  item.file_identity.reset();
}

}  // namespace dz
