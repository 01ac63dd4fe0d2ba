#include "transfer/own_file.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>

#include <cerrno>

#include "base/unique_fd.h"

namespace dz {

std::optional<FileIdentity> identity_of(int fd) {
  struct statx info {};
  if (::statx(fd, "", AT_EMPTY_PATH, STATX_INO | STATX_BTIME, &info) != 0 ||
      !(info.stx_mask & STATX_INO)) {
    return std::nullopt;
  }
  FileIdentity identity;
  identity.device = ::makedev(info.stx_dev_major, info.stx_dev_minor);
  identity.inode = info.stx_ino;
  if ((info.stx_mask & STATX_BTIME) && info.stx_btime.tv_sec >= 0) {
    identity.birth_ns =
        static_cast<std::uint64_t>(info.stx_btime.tv_sec) * 1'000'000'000u + info.stx_btime.tv_nsec;
  }
  // The kernel writes an int here whatever the request's declared type says.
  int generation = 0;
  if (::ioctl(fd, FS_IOC_GETVERSION, &generation) == 0) {
    identity.generation = static_cast<std::uint32_t>(generation);
  }
  return identity;
}

bool mark_own_file(int fd, const std::string& id) {
  return !id.empty() && ::fsetxattr(fd, kOwnerMark, id.data(), id.size(), 0) == 0;
}

std::string owner_mark_of(int fd) {
  // Ids are UUIDs; a longer mark is no id of ours (ERANGE reads as none).
  char value[128];
  const ssize_t size = ::fgetxattr(fd, kOwnerMark, value, sizeof value);
  return size > 0 ? std::string(value, static_cast<std::size_t>(size)) : std::string();
}

std::optional<FoundFile> find_regular_file(const std::string& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  const UniqueFd file(fd);
  if (!file) return std::nullopt;
  struct stat info {};
  if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  const auto identity = identity_of(file.get());
  if (!identity) return std::nullopt;
  return FoundFile{*identity, static_cast<std::uint64_t>(info.st_size), owner_mark_of(file.get())};
}

bool is_own_file(const std::string& id, const std::optional<FileIdentity>& recorded,
                 const FoundFile& found) {
  if (!recorded) return true;
  if (recorded->pending()) return found.length == 0 || (!id.empty() && found.owner_mark == id);
  return *recorded == found.identity;
}

bool owns_file_at_path(const DownloadItem& item) {
  if (!item.file_created) return false;
  const auto found = find_regular_file(item.save_path);
  return found && is_own_file(item.id, item.file_identity, *found);
}

void disown_file(DownloadItem& item) {
  item.file_created = false;
  item.file_identity.reset();
}

}  // namespace dz
