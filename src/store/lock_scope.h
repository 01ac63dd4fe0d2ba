// LockScope: one lock at a time per owner. The manager's parts (the download list, the run
// registry, the settings) share one owner, so a thread that already holds one of them and reaches
// for another (or starts a save, which takes the list's lock) aborts with a message instead of
// deadlocking. Locks of different owners may nest.
#pragma once

#include <vector>

namespace dz {

class LockScope {
 public:
  // Marks this thread as holding a lock of `owner`; aborts when it holds one already.
  explicit LockScope(const void* owner);
  ~LockScope();
  LockScope(const LockScope&) = delete;
  LockScope& operator=(const LockScope&) = delete;

  // Aborts when this thread holds a lock of `owner` (for operations that wait on other threads).
  static void require_none(const void* owner);

 private:
  const void* owner_;
};

}  // namespace dz
