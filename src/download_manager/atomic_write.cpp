/*
 * Replaces a file's contents by writing a sibling named "<stem>.tmp.<uuid>", flushing it, and
 * renaming it onto the target, so a reader sees either the old bytes or the new ones. Leftovers
 * from an interrupted write are recognised by that exact name shape. temporary_path_for and
 * is_temporary_name_of must therefore build and match the same ".tmp." suffix, or stale
 * temporaries would pile up or a wrong file would be removed.
 */
#include "download_manager/atomic_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "base/unique_fd.h"
#include "base/uuid.h"

namespace dz {
namespace {

namespace fs = std::filesystem;

Error failure(std::string_view step, const fs::path& path, int error_number) {
  return Error{std::string(step) + " " + path.string() + ": " +
               std::system_category().message(error_number)};
}

// Loops because write may accept fewer bytes than asked, and retries on EINTR. Any other error
// returns false with errno left set, which abandon then reads.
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

// Lowercase only, so a name with uppercase hex is not taken for a temporary and is left in place.
bool is_lower_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

// Accepts only the 36-character form with dashes at 8, 13, 18 and 23, a '4' at 14, and one of 8,
// 9, a or b at 19.
bool is_uuid_v4_text(std::string_view text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? text[i] != '-' : !is_lower_hex(text[i])) return false;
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
  // The scan stops quietly at the first iteration error. The symlink check matters because
  // is_regular_file follows links, which would otherwise let a link to a regular file be removed.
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
  // For example, "state.json" becomes "state.tmp.<uuid>", and "a.b.c" becomes "a.b.tmp.<uuid>".
  // Either way the result begins with the stem followed by ".tmp.", which is what
  // is_temporary_name_of looks for.
  temporary.replace_extension("tmp." + new_uuid_v4());
  return temporary;
}

Status atomic_write(const fs::path& path, std::string_view bytes) {
  const fs::path temporary = temporary_path_for(path);
  UniqueFd file(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!file) return failure("Failed to create", temporary, errno);

  // errno is saved before reset and unlink run, because they could overwrite it. The partial
  // temporary is then unlinked so it does not linger.
  auto abandon = [&](std::string_view step) {
    const int error_number = errno;
    file.reset();
    ::unlink(temporary.c_str());
    return Status(failure(step, temporary, error_number));
  };
  if (!write_all(file.get(), bytes)) return abandon("Failed to write");
  if (::fsync(file.get()) != 0) return abandon("Failed to flush");
  // A nonzero result from reset counts as a failed close, so an error reported only at close still
  // abandons the write.
  if (file.reset() != 0) return abandon("Failed to close");
  // The temporary sits in the target's own folder, so both are on one file system, where rename
  // swaps the target in a single step.
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    const int error_number = errno;
    ::unlink(temporary.c_str());
    return failure("Failed to rename onto", path, error_number);
  }
  // Runs only after a successful rename. Whatever happens here, the write reports success.
  sync_folder_of(path);
  return {};
}

}  // namespace dz
