/*
 * Swaps the platform table for wrappers that count each call, can inject failures, and otherwise
 * pass the call on to the real function. Wrappers that allocate or free also keep books of live
 * strings, variants and task blocks. Everything lives in one static, unsynchronised state, so one
 * recorder exists at a time: constructing it clears the state and installs the wrappers,
 * destroying it restores the real table. Failures and the creation hook are armed after
 * construction, which resets them.
 */
#include "automation/platform_recorder.h"

#include <cstdio>
#include <cstdlib>

#include "automation/platform.h"

namespace pelorin {
namespace {

// A set of addresses in a fixed table. A call keeps only a handful of items
// alive at once; a leak fills the table, which is reported as an overflow.
class AddressSet {
 public:
  // False when the table is full.
  bool Add(const void* address) {
    for (size_t i = 0; i < size_; ++i) {
      if (slots_[i] == address) return true;
    }
    if (size_ == kCapacity) return false;
    slots_[size_++] = address;
    return true;
  }
  bool Remove(const void* address) {
    for (size_t i = 0; i < size_; ++i) {
      if (slots_[i] == address) {
        // The last slot fills the gap, so order is not kept: removing A from A, B, C leaves C, B.
        // For the last slot itself this is a harmless self-assignment.
        slots_[i] = slots_[--size_];
        return true;
      }
    }
    return false;
  }
  bool Contains(const void* address) const {
    for (size_t i = 0; i < size_; ++i) {
      if (slots_[i] == address) return true;
    }
    return false;
  }
  size_t Size() const { return size_; }
  void Clear() { size_ = 0; }

 private:
  static constexpr size_t kCapacity = 4096;
  const void* slots_[kCapacity];
  size_t size_ = 0;
};

// How one entry is to fail. `calls` runs from the moment of arming and is already 1 at the first
// comparison, so the default `failAt` 0 never matches. With `failAt` 3 the third call fails and
// the fourth goes through again.
struct Failure {
  int64_t failAt = 0;
  int64_t calls = 0;
  bool always = false;
  HRESULT hr = E_OUTOFMEMORY;
};

constexpr size_t kLogCapacity = 16384;

// Everything the wrappers touch; they are plain functions, so they find it
// here. Static storage: nothing of it is on the heap.
struct State {
  bool installed = false;
  bool logging = false;
  PlatformRecord record;
  AddressSet strings;
  AddressSet variants;
  AddressSet taskBlocks;
  Failure failures[kPlatformEntries];
  void (*beforeCreate)(void*) = nullptr;
  void* beforeCreateContext = nullptr;
  PlatformEvent log[kLogCapacity];
  size_t logged = 0;
};
State g_state;

// The wrappers must not forward through Platform(): while a recorder is installed that table holds
// the wrappers themselves, and a call would recurse without end.
const PlatformCalls& Real() { return RealPlatform(); }

size_t Index(PlatformEntry entry) { return static_cast<size_t>(entry); }

// Counts the call; true when it is the one to fail.
bool Count(PlatformEntry entry) {
  ++g_state.record.calls[Index(entry)];
  // Two counters run side by side: the record's covers the recorder's whole life, while this one
  // starts again whenever a failure is armed.
  Failure& failure = g_state.failures[Index(entry)];
  ++failure.calls;
  return failure.always || failure.calls == failure.failAt;
}

HRESULT FailureResult(PlatformEntry entry) { return g_state.failures[Index(entry)].hr; }

void Log(PlatformEntry entry, const void* address, uint64_t value = 0, VARTYPE vt = VT_EMPTY) {
  if (!g_state.logging) return;
  if (g_state.logged == kLogCapacity) {
    g_state.record.overflowed = true;
    return;
  }
  g_state.log[g_state.logged++] = PlatformEvent{entry, address, value, vt};
}

void Keep(AddressSet& set, const void* address) {
  if (!set.Add(address)) g_state.record.overflowed = true;
}

HRESULT WINAPI RecordClsidFromString(LPCOLESTR text, LPCLSID clsid) {
  // An injected failure returns early: it is counted but not logged, and `clsid` keeps what the
  // caller put there.
  if (Count(PlatformEntry::kClsidFromString)) return FailureResult(PlatformEntry::kClsidFromString);
  Log(PlatformEntry::kClsidFromString, text);
  return Real().clsidFromString(text, clsid);
}

HRESULT WINAPI RecordCoInitialize(LPVOID reserved) {
  if (Count(PlatformEntry::kCoInitialize)) return FailureResult(PlatformEntry::kCoInitialize);
  Log(PlatformEntry::kCoInitialize, nullptr);
  return Real().coInitialize(reserved);
}

HRESULT WINAPI RecordCoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD context,
                                      REFIID iid, LPVOID* object) {
  g_state.record.classContexts |= context;
  // Decided before the hook runs, because the hook may itself create objects and advance the
  // count. With a failure armed at 1, this outer call fails even though a nested one, numbered 2,
  // goes through in the meantime.
  const bool fail = Count(PlatformEntry::kCoCreateInstance);
  Log(PlatformEntry::kCoCreateInstance, nullptr, context);
  if (g_state.beforeCreate != nullptr) {
    void (*const work)(void*) = g_state.beforeCreate;
    // Cleared before the call, so a creation made from inside `work` does not start it again;
    // `work` may also arm a new hook.
    g_state.beforeCreate = nullptr;
    work(g_state.beforeCreateContext);
  }
  if (fail) {
    if (object != nullptr) *object = nullptr;
    return FailureResult(PlatformEntry::kCoCreateInstance);
  }
  return Real().coCreateInstance(clsid, outer, context, iid, object);
}

LPVOID WINAPI RecordCoTaskMemAlloc(SIZE_T size) {
  const bool fail = Count(PlatformEntry::kCoTaskMemAlloc);
  void* block = fail ? nullptr : Real().coTaskMemAlloc(size);
  Log(PlatformEntry::kCoTaskMemAlloc, block, size);
  if (block != nullptr) {
    ++g_state.record.taskBlocksMade;
    Keep(g_state.taskBlocks, block);
  }
  return block;
}

// A block the library moves stays in the books under its new address.
LPVOID WINAPI RecordCoTaskMemRealloc(LPVOID block, SIZE_T size) {
  const bool fail = Count(PlatformEntry::kCoTaskMemRealloc);
  void* moved = fail ? nullptr : Real().coTaskMemRealloc(block, size);
  Log(PlatformEntry::kCoTaskMemRealloc, moved, size);
  // A failed reallocation leaves the old block valid, so its address stays in the books. On
  // success taskBlocksMade does not rise, because the number of blocks to free is unchanged.
  if (moved != nullptr && g_state.taskBlocks.Remove(block)) Keep(g_state.taskBlocks, moved);
  return moved;
}

BSTR WINAPI RecordSysAllocString(const OLECHAR* text) {
  if (Count(PlatformEntry::kSysAllocString)) {
    Log(PlatformEntry::kSysAllocString, nullptr);
    return nullptr;
  }
  BSTR bstr = Real().sysAllocString(text);
  Log(PlatformEntry::kSysAllocString, bstr);
  if (bstr != nullptr) {
    ++g_state.record.stringsMade;
    Keep(g_state.strings, bstr);
  }
  return bstr;
}

BSTR WINAPI RecordSysAllocStringLen(const OLECHAR* text, UINT length) {
  if (Count(PlatformEntry::kSysAllocStringLen)) {
    Log(PlatformEntry::kSysAllocStringLen, nullptr, length);
    return nullptr;
  }
  BSTR bstr = Real().sysAllocStringLen(text, length);
  Log(PlatformEntry::kSysAllocStringLen, bstr, length);
  if (bstr != nullptr) {
    ++g_state.record.stringsMade;
    Keep(g_state.strings, bstr);
  }
  return bstr;
}

void WINAPI RecordSysFreeString(BSTR bstr) {
  // The result is ignored because freeing cannot report failure. A null is counted as a call but
  // neither logged nor treated as stray.
  Count(PlatformEntry::kSysFreeString);
  if (bstr != nullptr) {
    Log(PlatformEntry::kSysFreeString, bstr);
    if (g_state.strings.Remove(bstr)) {
      ++g_state.record.stringsFreed;
    } else {
      ++g_state.record.strayStringFrees;
    }
  }
  Real().sysFreeString(bstr);
}

UINT WINAPI RecordSysStringLen(BSTR bstr) {
  if (Count(PlatformEntry::kSysStringLen)) return 0;
  return Real().sysStringLen(bstr);
}

void WINAPI RecordVariantInit(VARIANTARG* variant) {
  Count(PlatformEntry::kVariantInit);
  Log(PlatformEntry::kVariantInit, variant);
  Keep(g_state.variants, variant);
  Real().variantInit(variant);
}

HRESULT WINAPI RecordVariantClear(VARIANTARG* variant) {
  // An injected failure leaves the variant and the books untouched, so it and a string it holds
  // remain live.
  if (Count(PlatformEntry::kVariantClear)) return FailureResult(PlatformEntry::kVariantClear);
  ++g_state.record.variantsCleared;
  g_state.variants.Remove(variant);
  // Type and string pointer are read before the real call, which resets the variant to VT_EMPTY
  // and would leave nothing to account for.
  const VARTYPE vt = variant != nullptr ? V_VT(variant) : VARTYPE{VT_EMPTY};
  if (vt != VT_EMPTY) ++g_state.record.valuesCleared;
  // VariantClear frees a string it holds through the real SysFreeString,
  // past the table: it is accounted for here.
  const void* freed = vt == VT_BSTR ? V_BSTR(variant) : nullptr;
  if (freed != nullptr && g_state.strings.Remove(freed)) ++g_state.record.stringsFreed;
  // The string's address travels in the event's value, where ReleasedStrings looks for it; 0 means
  // no string was freed.
  Log(PlatformEntry::kVariantClear, variant, reinterpret_cast<uintptr_t>(freed), vt);
  return Real().variantClear(variant);
}

int WINAPI RecordMultiByteToWideChar(UINT codePage, DWORD flags, LPCCH bytes, int byteCount,
                                     LPWSTR wide, int room) {
  if (Count(PlatformEntry::kMultiByteToWideChar)) return 0;
  Log(PlatformEntry::kMultiByteToWideChar, bytes);
  return Real().multiByteToWideChar(codePage, flags, bytes, byteCount, wide, room);
}

// Initialised by position, so the wrappers must stand in the order in which PlatformCalls declares
// its entries.
constexpr PlatformCalls kRecording = {
    RecordClsidFromString, RecordCoInitialize,  RecordCoCreateInstance,
    RecordCoTaskMemAlloc,  RecordCoTaskMemRealloc, RecordSysAllocString,
    RecordSysAllocStringLen, RecordSysFreeString,
    RecordSysStringLen,    RecordVariantInit,    RecordVariantClear,
    RecordMultiByteToWideChar,
};
static_assert(sizeof(PlatformCalls) == kPlatformEntries * sizeof(void*),
              "one recording wrapper per entry of the table");

}  // namespace

int64_t PlatformRecord::TotalCalls() const {
  int64_t total = 0;
  for (int64_t count : calls) total += count;
  return total;
}

PlatformRecorder::PlatformRecorder(bool log) {
  if (g_state.installed) {
    std::fputs("PlatformRecorder: a second recorder while one is installed\n", stderr);
    std::abort();
  }
  g_state.record = PlatformRecord{};
  g_state.strings.Clear();
  g_state.variants.Clear();
  g_state.taskBlocks.Clear();
  for (Failure& failure : g_state.failures) failure = Failure{};
  g_state.beforeCreate = nullptr;
  g_state.logged = 0;
  g_state.logging = log;
  g_state.installed = true;
  Platform() = kRecording;
}

PlatformRecorder::~PlatformRecorder() {
  Platform() = RealPlatform();
  g_state.installed = false;
}

const PlatformRecord& PlatformRecorder::Record() const {
  PlatformRecord& record = g_state.record;
  // The live counts are taken here, not kept current by the wrappers: a reference held from an
  // earlier call shows old ones until Record is called again.
  record.liveStrings = g_state.strings.Size();
  record.liveVariants = g_state.variants.Size();
  record.liveTaskBlocks = g_state.taskBlocks.Size();
  return record;
}

void PlatformRecorder::FailAt(PlatformEntry entry, int64_t k) {
  // The fresh call count makes `k` relative to now: with k 2, the next call goes through and the
  // one after it fails.
  g_state.failures[Index(entry)] = Failure{k, 0, false, E_OUTOFMEMORY};
}

void PlatformRecorder::FailAlways(PlatformEntry entry, HRESULT hr) {
  g_state.failures[Index(entry)] = Failure{0, 0, true, hr};
}

int64_t PlatformRecorder::CallsSinceArmed(PlatformEntry entry) const {
  return g_state.failures[Index(entry)].calls;
}

void PlatformRecorder::BeforeNextCoCreateInstance(void (*work)(void*), void* context) {
  g_state.beforeCreate = work;
  g_state.beforeCreateContext = context;
}

bool PlatformRecorder::IsLiveTaskBlock(const void* block) const {
  return g_state.taskBlocks.Contains(block);
}

void PlatformRecorder::HostFree(void* block) {
  // An address not in the books, such as a block already freed, is only flagged: freeing it again
  // could corrupt the heap.
  if (!g_state.taskBlocks.Remove(block)) {
    g_state.record.badHostFree = true;
    return;
  }
  ++g_state.record.taskBlocksFreed;
  CoTaskMemFree(block);
}

size_t PlatformRecorder::ForgetLiveStrings() {
  const size_t live = g_state.strings.Size();
  // Only the books forget the strings; their memory is not freed. Should one be passed to
  // SysFreeString later, it counts as a stray free.
  g_state.record.stringsForgotten += static_cast<int64_t>(live);
  g_state.strings.Clear();
  return live;
}

const PlatformEvent* PlatformRecorder::Events() const { return g_state.log; }

size_t PlatformRecorder::EventCount() const { return g_state.logged; }

// Reads the log for both ways a string goes: SysFreeString and a VariantClear that held one. Empty
// unless the recorder was made with logging. An address may appear twice when the allocator reuses
// it.
std::vector<const void*> PlatformRecorder::ReleasedStrings() const {
  std::vector<const void*> released;
  for (size_t i = 0; i < g_state.logged; ++i) {
    const PlatformEvent& event = g_state.log[i];
    if (event.entry == PlatformEntry::kSysFreeString) released.push_back(event.address);
    if (event.entry == PlatformEntry::kVariantClear && event.value != 0) {
      released.push_back(reinterpret_cast<const void*>(static_cast<uintptr_t>(event.value)));
    }
  }
  return released;
}

namespace {

std::vector<size_t> LoggedSizes(PlatformEntry entry) {
  std::vector<size_t> sizes;
  for (size_t i = 0; i < g_state.logged; ++i) {
    const PlatformEvent& event = g_state.log[i];
    if (event.entry == entry) sizes.push_back(static_cast<size_t>(event.value));
  }
  return sizes;
}

}  // namespace

std::vector<size_t> PlatformRecorder::TaskAllocationSizes() const {
  return LoggedSizes(PlatformEntry::kCoTaskMemAlloc);
}

std::vector<size_t> PlatformRecorder::TaskReallocationSizes() const {
  return LoggedSizes(PlatformEntry::kCoTaskMemRealloc);
}

}  // namespace pelorin
