// A platform table for the test executables that link the library: every
// BSTR, VARIANT and CoTaskMem block the library makes through it is tracked
// until it is released, and SysAllocString or CoTaskMemAlloc can be made to
// return null at their k-th call.
//
// The bookkeeping uses fixed tables, not the heap, so that it never shows up
// in the heap counts of counting_heap.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include <windows.h>

namespace pelorin::reliability {

struct PlatformCounts {
  int64_t bstrsMade = 0;       // non-null SysAllocString results
  int64_t bstrsFreed = 0;      // of those: freed by SysFreeString or VariantClear
  int64_t foreignBstrsFreed = 0;  // SysFreeString of a string COM made
  int64_t bstrsForgotten = 0;  // freed by a server itself (ForgetLiveBstrs)
  int64_t variantsInitialised = 0;
  int64_t variantsCleared = 0;  // VariantClear calls, empty or not
  int64_t valuesCleared = 0;    // VariantClear of a variant that held a value
  int64_t taskBlocksMade = 0;   // non-null CoTaskMemAlloc results
  int64_t taskBlocksFreed = 0;  // given back through HostFree
  size_t liveBstrs = 0;         // made and not yet freed
  size_t liveVariants = 0;      // initialised and not yet cleared
  size_t liveTaskBlocks = 0;    // made and not yet given back
  bool tableOverflowed = false; // more live items than the tables hold
  bool badHostFree = false;     // HostFree of a block the library did not make
};

// Points the library's platform table at the counting functions; Restore
// points it back at the real ones. Counts survive both.
void InstallCountingPlatform();
void RestoreRealPlatform();

PlatformCounts CountsNow();

// From now on the `k`-th SysAllocString (counting from 1) returns null; k = 0
// fails none. The calls are counted from here on either way.
void FailSysAllocStringAt(int64_t k);
int64_t SysAllocStringCalls();

// The same for CoTaskMemAlloc.
void FailCoTaskMemAllocAt(int64_t k);
int64_t CoTaskMemAllocCalls();

// Whether `block` is a CoTaskMem block the library made and nobody has
// freed yet.
bool IsLiveTaskBlock(const void* block);

// Drops every live BSTR from the books without freeing it, for strings a
// server has freed itself; returns how many there were.
size_t ForgetLiveBstrs();

// Frees a result text as the host does, with CoTaskMemFree. A block the
// library did not hand out is not freed and is recorded as a bad free.
void HostFree(char* text);

}  // namespace pelorin::reliability
