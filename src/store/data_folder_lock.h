// One program at a time on a data folder: two would each save their own list over the other's.
//
// The lock is an exclusive flock(2) on "instance.lock" in the data folder, held through an open
// descriptor for the life of the process. The kernel drops it however the process ends (kill -9
// included), so no stale lock outlives its holder, and it holds across desktop sessions and
// between the desktop program and dz-headless alike. The descriptor is close-on-exec, so programs
// started from here (a file opened with its application) never inherit it.
//
// The file's text names the holder for a second start: its process id on the first line, and on
// the second the address where it takes activation requests (empty when it has none).
//
// Start-up thread; the lock object may then be kept from any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/unique_fd.h"

namespace dz {

inline constexpr std::string_view kDataFolderLockName = "instance.lock";

class DataFolderLock {
 public:
  struct Attempt;

  // Tries the lock without waiting.
  static Attempt try_lock(const std::filesystem::path& data_dir);

  // Replaces the file's text with the holder's process id and `activation_address`. Fails when
  // the file could only be opened for reading.
  Status record_holder(std::string_view activation_address);

  DataFolderLock(DataFolderLock&&) = default;
  DataFolderLock& operator=(DataFolderLock&&) = default;

 private:
  DataFolderLock(UniqueFd file, bool writable) : file_(std::move(file)), writable_(writable) {}

  UniqueFd file_;
  bool writable_ = false;
};

struct DataFolderLock::Attempt {
  std::optional<DataFolderLock> lock;  // this process holds the folder
  bool held_elsewhere = false;         // another process does
  std::string error;                   // neither: the lock file could not be opened or locked
};

struct DataFolderHolder {
  long pid = 0;
  std::string activation_address;  // empty: none recorded (yet)
  bool recorded = false;           // both lines are there: an empty address means it has none
};

// What the holder recorded; nothing when the file cannot be read.
std::optional<DataFolderHolder> read_data_folder_holder(const std::filesystem::path& data_dir);

}  // namespace dz
