/*
 * Tracks, per thread, which owners' locks are held. The constructor checks the owner and then
 * records it, the destructor removes it, and require_none performs the check alone. Each owner
 * appears at most once, though several different owners may be listed together.
 */
#include "store/lock_scope.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace dz {
namespace {

// The owners whose lock this thread holds (at most one lock each).
thread_local std::vector<const void*> t_locked_owners;

[[noreturn]] void abort_nested() {
  std::fputs(
      "[DiroZadorira] Internal error: a manager lock was taken while this thread held another "
      "(or a save was started under a lock)\n",
      stderr);
  std::abort();
}

}  // namespace

LockScope::LockScope(const void* owner) : owner_(owner) {
  require_none(owner_);
  // The push comes after the check, so no owner is ever listed twice.
  t_locked_owners.push_back(owner_);
}

LockScope::~LockScope() {
  // Removal goes by value, so scopes of different owners may end in any order.
  auto it = std::find(t_locked_owners.begin(), t_locked_owners.end(), owner_);
  if (it != t_locked_owners.end()) t_locked_owners.erase(it);
}

void LockScope::require_none(const void* owner) {
  if (std::find(t_locked_owners.begin(), t_locked_owners.end(), owner) != t_locked_owners.end()) {
    abort_nested();
  }
}

}  // namespace dz
