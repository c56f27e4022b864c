// Replaced global operator new and delete for the test executables that link
// the library: every allocation and release of the process's C++ heap is
// counted, and one allocation can be made to fail.
//
// Only code linked into the executable uses these operators: the library's
// static libraries and the test itself. Wine's modules and the Automation
// servers (each a DLL with its own runtime) allocate elsewhere.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pelorin::reliability {

struct HeapCounts {
  int64_t allocations = 0;  // successful news of every form
  int64_t releases = 0;     // deletes of a non-null pointer
  int64_t Live() const { return allocations - releases; }
};

HeapCounts Heap();

// From now on, the `k`-th allocation (counting from 1) fails: the throwing
// forms raise std::bad_alloc and the nothrow forms return null. Allocations
// before and after it succeed. k = 0 fails none; the attempts are still
// counted from here on.
void FailHeapAllocationAt(int64_t k);

// Allocations attempted since the last FailHeapAllocationAt.
int64_t HeapAttemptsSinceArmed();

// Whether the armed allocation has been reached (and failed).
bool HeapFailureHappened();

}  // namespace pelorin::reliability
