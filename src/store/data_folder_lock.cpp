/*
 * Takes the data folder's lock without waiting, and reads or rewrites the holder's text in the
 * lock file. try_lock opens the file, falling back to read-only when write access is refused, and
 * then flock decides among three outcomes. record_holder can only rewrite through a writable lock.
 * read_data_folder_holder parses the text that a second start finds.
 */
#include "store/data_folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "store/state_files.h"

namespace dz {

namespace {

// Produces messages such as "Failed to open <path>: <system text for the error number>".
std::string describe(std::string_view what, const std::filesystem::path& path, int error_number) {
  return std::string(what) + " " + path.string() + ": " +
         std::system_category().message(error_number);
}

}  // namespace

DataFolderLock::Attempt DataFolderLock::try_lock(const std::filesystem::path& data_dir) {
  const std::filesystem::path path = data_dir / kDataFolderLockName;
  Attempt attempt;
  bool writable = true;
  UniqueFd file(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  // Only EACCES leads to the read-only retry. Any other open failure, such as ELOOP from
  // O_NOFOLLOW on a symlink, is reported as is.
  if (!file && errno == EACCES) {
    // A lock file this user may only read still locks.
    writable = false;
    file = UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  }
  if (!file) {
    attempt.error = describe("Failed to open", path, errno);
    return attempt;
  }
  // With LOCK_NB, a lock held by another descriptor fails with EWOULDBLOCK instead of waiting.
  // EINTR retries, and any other error becomes the message.
  while (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) {
      attempt.held_elsewhere = true;
    } else {
      attempt.error = describe("Failed to lock", path, errno);
    }
    return attempt;
  }
  attempt.lock = DataFolderLock(std::move(file), writable);
  return attempt;
}

Status DataFolderLock::record_holder(std::string_view activation_address) {
  if (!writable_) return Error{"the lock file is read-only"};
  const std::string text =
      std::to_string(::getpid()) + "\n" + std::string(activation_address) + "\n";
  // Truncating first keeps a shorter text from leaving old bytes behind. A short write counts as a
  // failure.
  if (::ftruncate(file_.get(), 0) != 0 ||
      ::pwrite(file_.get(), text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) {
    return Error{std::system_category().message(errno)};
  }
  return {};
}

std::optional<DataFolderHolder> read_data_folder_holder(const std::filesystem::path& data_dir) {
  const auto text = read_text_file(data_dir / kDataFolderLockName);
  if (!text) return std::nullopt;
  DataFolderHolder holder;
  const std::size_t first_end = text->find('\n');
  if (first_end == std::string::npos) return holder;  // being written
  // strtol gives 0 for a line with no number. Only the second newline sets recorded, so a single
  // complete line yields a pid with recorded false.
  holder.pid = std::strtol(text->substr(0, first_end).c_str(), nullptr, 10);
  const std::size_t second_end = text->find('\n', first_end + 1);
  if (second_end != std::string::npos) {
    holder.activation_address = text->substr(first_end + 1, second_end - first_end - 1);
    holder.recorded = true;
  }
  return holder;
}

}  // namespace dz
