/*
 * Replaces the global allocation operators with malloc and free, and makes the throwing forms of
 * operator new consult a one-shot trap that three functions arm, disarm and query through shared
 * atomics.
 */
#include "support/failing_allocation.h"

#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>

namespace dz::test {
namespace {

std::atomic<std::size_t> g_armed_size{0};
std::atomic<std::thread::id> g_arming_thread{};
std::atomic<bool> g_fired{false};

bool should_fail(std::size_t size) {
  // Size zero is never trapped, since storing zero in g_armed_size is what disarms the trap.
  if (g_armed_size.load(std::memory_order_relaxed) != size || size == 0) return false;
  // Allocations by the arming thread pass, so the test thread can arm and keep working while only
  // other threads are hit.
  if (g_arming_thread.load() == std::this_thread::get_id()) return false;
  std::size_t expected = size;
  // When several threads race for the armed size, only the one whose exchange swaps it to zero
  // throws; the rest allocate normally.
  if (!g_armed_size.compare_exchange_strong(expected, 0)) return false;
  g_fired = true;
  return true;
}

}  // namespace

void fail_next_allocation_of(std::size_t size) {
  g_fired = false;
  g_arming_thread = std::this_thread::get_id();
  g_armed_size = size;
}

void disarm_allocation_failure() {
  g_armed_size = 0;
}

bool allocation_failure_fired() {
  return g_fired;
}

}  // namespace dz::test

void* operator new(std::size_t size) {
  if (dz::test::should_fail(size)) throw std::bad_alloc();
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}

void operator delete(void* p) noexcept {
  std::free(p);
}

void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}

void* operator new[](std::size_t size) {
  return operator new(size);
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return std::malloc(size == 0 ? 1 : size);
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return std::malloc(size == 0 ? 1 : size);
}

void operator delete[](void* p) noexcept {
  std::free(p);
}

void operator delete[](void* p, std::size_t) noexcept {
  std::free(p);
}

void operator delete(void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}

void operator delete[](void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}
