// The system calls that create or open a target file or change its contents (open with O_CREAT,
// open of an existing file, pwrite, ftruncate), reached through swappable pointers so that tests
// can make them fail the way a full disk, a broken medium or a process out of descriptors does, or
// end the process right at them, with the program's real paths behind them. Production never
// swaps them.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>

namespace dz {

using PwriteCall = ssize_t (*)(int fd, const void* data, std::size_t size, off_t offset);
using FtruncateCall = int (*)(int fd, off_t length);
using CreateCall = int (*)(const char* path, int flags, mode_t mode);  // open(2) that creates
using OpenCall = int (*)(const char* path, int flags);  // open(2) of an existing target

struct FileCalls {
  std::atomic<PwriteCall> pwrite;
  std::atomic<FtruncateCall> ftruncate;
  std::atomic<CreateCall> create;
  std::atomic<OpenCall> open;
};

// The calls in force, read by every TargetFile operation.
FileCalls& file_calls();

// Puts fakes in place for its lifetime (nullptr keeps that call real) and then the previous ones
// back. Tests only, while no transfer runs.
class ScopedFileCalls {
 public:
  ScopedFileCalls(PwriteCall pwrite, FtruncateCall ftruncate, CreateCall create = nullptr,
                  OpenCall open = nullptr);
  ~ScopedFileCalls();
  ScopedFileCalls(const ScopedFileCalls&) = delete;
  ScopedFileCalls& operator=(const ScopedFileCalls&) = delete;

 private:
  PwriteCall pwrite_;
  FtruncateCall ftruncate_;
  CreateCall create_;
  OpenCall open_;
};

}  // namespace dz
