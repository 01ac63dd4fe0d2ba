#include "download_manager/atomic_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "download_manager/unique_fd.h"
#include "models/uuid.h"

namespace dz {
namespace {

namespace fs = std::filesystem;

Error failure(std::string_view step, const fs::path& path, int error_number) {
  return Error{std::string(step) + " " + path.string() + ": " +
               std::system_category().message(error_number)};
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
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

}  // namespace

fs::path temporary_path_for(const fs::path& target) {
  fs::path temporary = target;
  temporary.replace_extension("tmp." + new_uuid_v4());
  return temporary;
}

Status atomic_write(const fs::path& path, std::string_view bytes) {
  const fs::path temporary = temporary_path_for(path);
  UniqueFd file(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!file) return failure("Failed to create", temporary, errno);

  auto abandon = [&](std::string_view step) {
    const int error_number = errno;
    file.reset();
    ::unlink(temporary.c_str());
    return Status(failure(step, temporary, error_number));
  };
  if (!write_all(file.get(), bytes)) return abandon("Failed to write");
  if (::fsync(file.get()) != 0) return abandon("Failed to flush");
  if (file.reset() != 0) return abandon("Failed to close");
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    const int error_number = errno;
    ::unlink(temporary.c_str());
    return failure("Failed to rename onto", path, error_number);
  }
  sync_folder_of(path);
  return {};
}

}  // namespace dz
