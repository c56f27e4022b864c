// A recorder in front of the platform table, for the programs that link the
// library to watch it: tests and the benchmark. It is never part of
// Pelorin.dll.
//
// While a PlatformRecorder exists every entry of the table points at a
// wrapper that counts the call, keeps the books of the BSTRs, VARIANTs and
// CoTaskMem blocks the library makes and releases, can make the call fail at
// its k-th use, and (when asked) logs it; then the real function is called.
// Destroying the recorder points the table back at the real functions.
//
// No wrapper and no view below that returns counts touches the heap: the
// books and the log are fixed tables, so that a program counting heap
// allocations sees only the library's. A table that fills up sets
// `overflowed` instead of growing. One recorder at a time, used from one
// thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <windows.h>
#include <oleauto.h>

namespace pelorin {

// The entries of PlatformCalls, in its order.
enum class PlatformEntry {
  kClsidFromString,
  kCoInitialize,
  kCoCreateInstance,
  kCoTaskMemAlloc,
  kCoTaskMemRealloc,
  kSysAllocString,
  kSysAllocStringLen,
  kSysFreeString,
  kSysStringLen,
  kVariantInit,
  kVariantClear,
  kMultiByteToWideChar,
};
constexpr size_t kPlatformEntries = 12;

// What was recorded since the recorder was made. Plain values only.
struct PlatformRecord {
  int64_t calls[kPlatformEntries] = {};  // per entry, failed calls included
  int64_t stringsMade = 0;       // non-null SysAllocString(Len) results
  int64_t stringsFreed = 0;      // of those: by SysFreeString or VariantClear
  // SysFreeString of a string that is not live in the books: one a server or
  // type information made, or one freed a second time.
  int64_t strayStringFrees = 0;
  int64_t stringsForgotten = 0;  // dropped from the books by ForgetLiveStrings
  int64_t variantsCleared = 0;   // VariantClear calls, empty or not
  int64_t valuesCleared = 0;     // of those: of a VARIANT that held a value
  int64_t taskBlocksMade = 0;    // non-null CoTaskMemAlloc results (a block
                                 // CoTaskMemRealloc moved stays one block)
  int64_t taskBlocksFreed = 0;   // given back through HostFree
  size_t liveStrings = 0;        // made and not yet freed
  size_t liveVariants = 0;       // initialised and not yet cleared
  size_t liveTaskBlocks = 0;     // made and not yet given back
  // Every class context CoCreateInstance was given, or-ed together.
  DWORD classContexts = 0;
  bool overflowed = false;   // the books or the log ran out of room
  bool badHostFree = false;  // HostFree of a block the library did not make

  int64_t Calls(PlatformEntry entry) const { return calls[static_cast<size_t>(entry)]; }
  int64_t TotalCalls() const;
  // The calls that reach COM's runtime rather than string handling.
  int64_t ComCalls() const {
    return Calls(PlatformEntry::kClsidFromString) + Calls(PlatformEntry::kCoInitialize) +
           Calls(PlatformEntry::kCoCreateInstance);
  }
};

// One logged call.
struct PlatformEvent {
  PlatformEntry entry;
  // SysAllocString(Len): the string made; SysFreeString: the string freed;
  // VariantInit, VariantClear: the VARIANT; CoTaskMemAlloc: the block made;
  // CoTaskMemRealloc: the block as it is afterwards (null when it failed).
  const void* address;
  // VariantClear of a VT_BSTR: the string it freed; CoTaskMemAlloc and
  // CoTaskMemRealloc: the size asked for; CoCreateInstance: the class context.
  uint64_t value;
  VARTYPE vt;  // VariantClear: the type the VARIANT held
};

class PlatformRecorder {
 public:
  // Installs the recording table. With `log`, every call is also logged.
  explicit PlatformRecorder(bool log = false);
  // Puts the real functions back.
  ~PlatformRecorder();
  PlatformRecorder(const PlatformRecorder&) = delete;
  PlatformRecorder& operator=(const PlatformRecorder&) = delete;

  const PlatformRecord& Record() const;

  // Makes the `k`-th call of `entry` from now on (counting from 1) fail
  // without reaching the real function; k = 0 fails none. The calls are
  // counted from here on either way (CallsSinceArmed). A failing
  // SysAllocString(Len), CoTaskMemAlloc or CoTaskMemRealloc returns null (the
  // block given to CoTaskMemRealloc stays as it was), MultiByteToWideChar 0,
  // an entry that returns an HRESULT E_OUTOFMEMORY; SysFreeString and
  // VariantInit cannot fail.
  void FailAt(PlatformEntry entry, int64_t k);
  // Makes every call of `entry` fail from now on, until FailAt() is called
  // for it; an HRESULT entry then returns `hr`.
  void FailAlways(PlatformEntry entry, HRESULT hr = E_OUTOFMEMORY);
  int64_t CallsSinceArmed(PlatformEntry entry) const;

  // Runs `work(context)` once, at the next CoCreateInstance, before the
  // real function: a stand-in for a call that re-enters while an object is
  // being created.
  void BeforeNextCoCreateInstance(void (*work)(void*), void* context);

  // Whether `block` is a CoTaskMem block the library made and nobody has
  // freed yet.
  bool IsLiveTaskBlock(const void* block) const;
  // Frees a result text as the host does, with CoTaskMemFree. A block the
  // library did not hand out is not freed and is recorded as a bad free.
  void HostFree(void* block);
  // Drops every live string from the books without freeing it, for strings
  // a server freed itself; returns how many there were.
  size_t ForgetLiveStrings();

  // The log, oldest first; empty without `log`.
  const PlatformEvent* Events() const;
  size_t EventCount() const;
  // Views of the log, for the assertions that want them (these allocate).
  // Every string SysFreeString was given (not null) and every one a
  // VariantClear of a VT_BSTR freed, in order.
  std::vector<const void*> ReleasedStrings() const;
  // The size of every CoTaskMemAlloc request, failed ones included.
  std::vector<size_t> TaskAllocationSizes() const;
  // The size of every CoTaskMemRealloc request, failed ones included.
  std::vector<size_t> TaskReallocationSizes() const;
};

}  // namespace pelorin
