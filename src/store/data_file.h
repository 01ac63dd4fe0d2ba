// Opening and reading the data folder's own files (the list, the settings, the lock file). What
// sits at such a path may be anything another program put there: a FIFO, a device, a link to
// /dev/zero, a file of many gigabytes. Only a regular file of at most kMaxDataFileBytes is read;
// it is opened without blocking, and anything else is refused with the reason, so that start-up
// can neither hang on the open nor fill the memory. Blocking reads; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "base/unique_fd.h"

namespace dz {

// The largest data file read. A real list takes a few kilobytes per download (about 6 KiB with 32
// chunks), so a gibibyte holds well over a hundred thousand downloads at the most chunks, far
// beyond any real list, while reading it still fits in memory.
inline constexpr std::uint64_t kMaxDataFileBytes = std::uint64_t{1} << 30;

struct OpenedDataFile {
  UniqueFd file;         // open for reading: a regular file within the bound
  std::size_t size = 0;  // its size when opened
  // Why the file is not read when it is there but is no regular file or is too large; empty when
  // it was opened, or could not be (missing, a folder, no permission: passed over silently).
  std::string refusal;
};

OpenedDataFile open_data_file(const std::filesystem::path& path);

struct DataFileText {
  std::optional<std::string> text;  // the whole content; nullopt when not read
  std::string refusal;              // as OpenedDataFile's, also for a file that grew past the bound
};

// Reads an opened file from its start, up to the bound.
DataFileText read_opened_data_file(const OpenedDataFile& opened);

DataFileText read_data_file(const std::filesystem::path& path);

}  // namespace dz
