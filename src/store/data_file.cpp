#include "store/data_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace dz {
namespace {

std::string too_large() {
  return "larger than " + std::to_string(kMaxDataFileBytes >> 20) + " MiB";
}

}  // namespace

OpenedDataFile open_data_file(const std::filesystem::path& path) {
  OpenedDataFile opened;
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer for ever. It changes
  // nothing for a regular file.
  UniqueFd file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!file) return opened;
  struct stat info {};
  if (::fstat(file.get(), &info) != 0 || S_ISDIR(info.st_mode)) return opened;
  if (!S_ISREG(info.st_mode)) {
    opened.refusal = "not a regular file";
  } else if (static_cast<std::uint64_t>(info.st_size) > kMaxDataFileBytes) {
    opened.refusal = too_large();
  } else {
    opened.file = std::move(file);
    opened.size = static_cast<std::size_t>(info.st_size);
  }
  return opened;
}

DataFileText read_opened_data_file(const OpenedDataFile& opened) {
  DataFileText result;
  if (!opened.file) {
    result.refusal = opened.refusal;
    return result;
  }
  // Read straight into a string of the file's size (growing it block by block copied a long
  // state file over and over); reading goes on past that size in case the file grew meanwhile,
  // but not past the bound.
  std::string text(opened.size + 1, '\0');
  std::size_t filled = 0;
  for (;;) {
    if (filled == text.size()) {
      if (text.size() > kMaxDataFileBytes) {
        result.refusal = too_large();
        return result;
      }
      text.resize(std::min<std::size_t>(text.size() * 2, kMaxDataFileBytes + 1));
    }
    const ssize_t got = ::pread(opened.file.get(), text.data() + filled, text.size() - filled,
                                static_cast<off_t>(filled));
    if (got < 0) {
      if (errno == EINTR) continue;
      return result;
    }
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  text.resize(filled);
  result.text = std::move(text);
  return result;
}

DataFileText read_data_file(const std::filesystem::path& path) {
  return read_opened_data_file(open_data_file(path));
}

}  // namespace dz
