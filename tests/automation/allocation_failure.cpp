#include "tests/automation/allocation_failure.h"

#include <cstdlib>
#include <new>

namespace {

// Allocations still let through before the armed failure; -1 when none is
// armed. Only the test's own thread arms it.
int g_allowed = -1;

}  // namespace

namespace pelorin::test {

void FailAllocationAfter(int skip) { g_allowed = skip; }

bool AllocationFailurePending() { return g_allowed >= 0; }

}  // namespace pelorin::test

// Replaces the program's allocation functions; the array and nothrow forms
// of the runtime forward to these.
void* operator new(std::size_t size) {
  if (g_allowed >= 0 && g_allowed-- == 0) throw std::bad_alloc();
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}

void operator delete(void* block) noexcept { std::free(block); }

void operator delete(void* block, std::size_t) noexcept { std::free(block); }
