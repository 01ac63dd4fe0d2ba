// Allocation failure on demand, for tests that check how threads survive std::bad_alloc. Linking
// this file replaces the global operator new and delete of the test program with malloc and free
// plus one check: while armed, the first allocation of exactly the armed size made by a thread
// other than the arming one throws std::bad_alloc, and the trap disarms itself.
#pragma once

#include <cstddef>

namespace dz::test {

void fail_next_allocation_of(std::size_t size);
void disarm_allocation_failure();
bool allocation_failure_fired();

}  // namespace dz::test
