#include "store/atomic_write.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

#include "base/hex.h"
#include "base/unique_fd.h"
#include "base/uuid.h"
#include "store/private_folder.h"

namespace dz {
namespace {

namespace fs = std::filesystem;

Error failure(std::string_view step, const fs::path& path, int error_number) {
  return Error{std::string(step) + " " + path.string() + ": " +
               std::system_category().message(error_number)};
}

// Writes every byte the vectors describe, resuming after short writes.
bool write_vectors(int fd, std::vector<iovec>& vectors) {
  std::size_t first = 0;
  while (first < vectors.size()) {
    const ssize_t written =
        ::writev(fd, vectors.data() + first, static_cast<int>(vectors.size() - first));
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (written == 0) {  // no progress and no error: give up rather than spin
      errno = EIO;
      return false;
    }
    auto left = static_cast<std::size_t>(written);
    while (first < vectors.size() && left >= vectors[first].iov_len) {
      left -= vectors[first].iov_len;
      ++first;
    }
    if (left > 0) {
      vectors[first].iov_base = static_cast<char*>(vectors[first].iov_base) + left;
      vectors[first].iov_len -= left;
    }
  }
  return true;
}

// Writes the pieces in order, up to IOV_MAX of them a call.
bool write_all(int fd, std::span<const std::string_view> pieces) {
  std::vector<iovec> vectors;
  vectors.reserve(std::min<std::size_t>(pieces.size(), IOV_MAX));
  for (std::size_t next = 0; next < pieces.size();) {
    vectors.clear();
    for (; next < pieces.size() && vectors.size() < IOV_MAX; ++next) {
      if (pieces[next].empty()) continue;
      vectors.push_back({const_cast<char*>(pieces[next].data()), pieces[next].size()});
    }
    if (!write_vectors(fd, vectors)) return false;
  }
  return true;
}

// Makes the rename itself durable. Some file systems refuse fsync on a folder; the new content is
// already in place then, so that refusal is not a failure of the write.
void sync_folder_of(const fs::path& path) {
  fs::path folder = path.parent_path();
  if (folder.empty()) folder = ".";
  UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir) ::fsync(dir.get());
}

bool is_uuid_v4_text(std::string_view text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? text[i] != '-' : hex::kLowerDigits.find(text[i]) == std::string_view::npos)
      return false;
  }
  return text[14] == '4' &&
         (text[19] == '8' || text[19] == '9' || text[19] == 'a' || text[19] == 'b');
}

}  // namespace

bool is_temporary_name_of(const fs::path& target, std::string_view name) {
  const std::string prefix = target.stem().string() + ".tmp.";
  return name.starts_with(prefix) && is_uuid_v4_text(name.substr(prefix.size()));
}

void remove_stale_temporaries(const fs::path& target) {
  fs::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    std::error_code ignored;
    if (it->is_regular_file(ignored) && !it->is_symlink(ignored) &&
        is_temporary_name_of(target, it->path().filename().string())) {
      fs::remove(it->path(), ignored);
    }
  }
}

fs::path temporary_path_for(const fs::path& target) {
  fs::path temporary = target;
  temporary.replace_extension("tmp." + new_uuid_v4());
  return temporary;
}

Status atomic_write(const fs::path& path, std::string_view bytes) {
  return atomic_write(path, std::span<const std::string_view>(&bytes, 1));
}

Status atomic_write(const fs::path& path, std::span<const std::string_view> pieces) {
  auto replaced = atomic_write_keeping_old(path, pieces, false);
  if (!replaced) return Error{replaced.error()};
  return {};
}

Result<fs::path> atomic_write_keeping_old(const fs::path& path,
                                          std::span<const std::string_view> pieces, bool keep_old) {
  const fs::path temporary = temporary_path_for(path);
  // 0600 from the start: the bytes are never readable by others, not even before a chmod, and
  // the rename gives an existing target that mode too.
  const auto create = [&] {
    return UniqueFd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  };
  UniqueFd file = create();
  if (!file && errno == ENOENT && !temporary.parent_path().empty()) {
    // The folder is missing: it could not be made at start-up, or it went away since. Making it
    // now either mends that or names the real cause ("Permission denied", not "No such file").
    if (const std::error_code made = create_private_folder(temporary.parent_path())) {
      return Error{"Failed to create folder " + temporary.parent_path().string() + ": " +
                   made.message()};
    }
    file = create();
  }
  if (!file) return failure("Failed to create", temporary, errno);

  auto abandon = [&](std::string_view step) {
    const int error_number = errno;
    file.reset();
    ::unlink(temporary.c_str());
    return failure(step, temporary, error_number);
  };
  if (!write_all(file.get(), pieces)) return abandon("Failed to write");
  if (::fsync(file.get()) != 0) return abandon("Failed to flush");
  if (file.reset() != 0) return abandon("Failed to close");
  // A second name keeps the old content's blocks allocated, so the rename does not free them.
  fs::path old;
  if (keep_old) {
    old = temporary_path_for(path);
    if (::link(path.c_str(), old.c_str()) != 0) old.clear();
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    const int error_number = errno;
    ::unlink(temporary.c_str());
    if (!old.empty()) ::unlink(old.c_str());
    return failure("Failed to rename onto", path, error_number);
  }
  sync_folder_of(path);
  return old;
}

}  // namespace dz
