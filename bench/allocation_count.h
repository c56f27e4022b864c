// Counts the heap allocations made while counting is on, in this executable:
// global operator new (replaced here), the C runtime's malloc, calloc and
// realloc (wrapped at link time with --wrap, which catches the parser's own
// allocator as well), and SysAllocString and CoTaskMemAlloc as the platform
// recorder counts them. A DLL's allocations are out of reach, so the
// library is measured linked in.
#pragma once

#include <cstdint>

namespace pelorin::bench {

struct AllocationCounts {
  uint64_t news = 0;          // operator new and new[]
  uint64_t newBytes = 0;
  uint64_t mallocs = 0;       // malloc, calloc and realloc not made by operator new
  uint64_t mallocBytes = 0;
  uint64_t sysAllocStrings = 0;
  uint64_t coTaskMemAllocs = 0;
};

// Zeroes the counts, hooks the platform table and starts counting.
void StartCounting();
// Stops counting, restores the platform table and returns the counts.
AllocationCounts StopCounting();

// True when a malloc made by this executable is seen by the counter (the
// link-time wrap took effect).
bool MallocIsCounted();

}  // namespace pelorin::bench
