/*
 * Puts counting functions in place of five entries of the library's platform table. Each one
 * updates the counters and a table of live addresses and passes the call to the real platform,
 * unless an armed failure makes an allocation return null first. Result blocks leave their table
 * through HostFree, as none of the five entries frees one. CountsNow joins the running counters
 * with the sizes of the tables.
 */
#include "tests/reliability/counting_platform.h"

#include <oleauto.h>

#include "automation/platform.h"

namespace pelorin::reliability {
namespace {

// A set of addresses in a fixed table. A call keeps only a handful of items
// alive at once; a leak fills the table, which is reported as an overflow.
class AddressSet {
 public:
  // Adding an address twice keeps one entry, so a VARIANT initialised again in place is still one
  // live item.
  void Add(const void* address) {
    for (size_t i = 0; i < size_; ++i) {
      if (slots_[i] == address) return;
    }
    if (size_ == kCapacity) {
      // The address is dropped, so live counts read low from here on. The flag is shared by all
      // three tables, and Clear does not reset it.
      g_overflowed = true;
      return;
    }
    slots_[size_++] = address;
  }
  bool Remove(const void* address) {
    for (size_t i = 0; i < size_; ++i) {
      if (slots_[i] == address) {
        // Fills the gap with the last entry, so order is not kept: removing A from A, B, C leaves
        // C, B.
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

  static bool g_overflowed;

 private:
  static constexpr size_t kCapacity = 4096;
  const void* slots_[kCapacity];
  size_t size_ = 0;
};
bool AddressSet::g_overflowed = false;

PlatformCounts g_counts;
AddressSet g_bstrs;
AddressSet g_variants;
AddressSet g_taskBlocks;

// calls is raised before the comparison and is at least 1, so failAt 0 never matches. With failAt
// 2 only the second call fails.
struct Failure {
  int64_t failAt = 0;
  int64_t calls = 0;
  // True when this call is the one to fail.
  bool TakeTurn() { return ++calls == failAt; }
};
Failure g_sysAllocFailure;
Failure g_taskAllocFailure;

BSTR WINAPI CountSysAllocString(const OLECHAR* text) {
  if (g_sysAllocFailure.TakeTurn()) return nullptr;
  BSTR bstr = RealPlatform().sysAllocString(text);
  if (bstr != nullptr) {
    ++g_counts.bstrsMade;
    g_bstrs.Add(bstr);
  }
  return bstr;
}

void WINAPI CountSysFreeString(BSTR bstr) {
  if (bstr != nullptr) {
    if (g_bstrs.Remove(bstr)) {
      ++g_counts.bstrsFreed;
    } else {
      ++g_counts.foreignBstrsFreed;
    }
  }
  RealPlatform().sysFreeString(bstr);
}

void WINAPI CountVariantInit(VARIANTARG* variant) {
  ++g_counts.variantsInitialised;
  g_variants.Add(variant);
  RealPlatform().variantInit(variant);
}

HRESULT WINAPI CountVariantClear(VARIANTARG* variant) {
  ++g_counts.variantsCleared;
  g_variants.Remove(variant);
  // Read before the real call, which resets the type to VT_EMPTY. A VT_BYREF | VT_BSTR variant
  // does not match below, as VariantClear leaves a referenced string alone.
  if (V_VT(variant) != VT_EMPTY) ++g_counts.valuesCleared;
  // VariantClear frees a held string through the real SysFreeString, past
  // the table: account for it here.
  if (V_VT(variant) == VT_BSTR && g_bstrs.Remove(V_BSTR(variant))) {
    ++g_counts.bstrsFreed;
  }
  return RealPlatform().variantClear(variant);
}

LPVOID WINAPI CountCoTaskMemAlloc(SIZE_T size) {
  if (g_taskAllocFailure.TakeTurn()) return nullptr;
  void* block = RealPlatform().coTaskMemAlloc(size);
  if (block != nullptr) {
    ++g_counts.taskBlocksMade;
    g_taskBlocks.Add(block);
  }
  return block;
}

}  // namespace

// Other entries keep their values. A string made before this call is not in the table, so freeing
// it afterwards counts as foreign.
void InstallCountingPlatform() {
  PlatformCalls& table = Platform();
  table.sysAllocString = CountSysAllocString;
  table.sysFreeString = CountSysFreeString;
  table.variantInit = CountVariantInit;
  table.variantClear = CountVariantClear;
  table.coTaskMemAlloc = CountCoTaskMemAlloc;
}

void RestoreRealPlatform() { Platform() = RealPlatform(); }

PlatformCounts CountsNow() {
  PlatformCounts counts = g_counts;
  counts.liveBstrs = g_bstrs.Size();
  counts.liveVariants = g_variants.Size();
  counts.liveTaskBlocks = g_taskBlocks.Size();
  counts.tableOverflowed = AddressSet::g_overflowed;
  return counts;
}

void FailSysAllocStringAt(int64_t k) { g_sysAllocFailure = Failure{k, 0}; }
int64_t SysAllocStringCalls() { return g_sysAllocFailure.calls; }

void FailCoTaskMemAllocAt(int64_t k) { g_taskAllocFailure = Failure{k, 0}; }
int64_t CoTaskMemAllocCalls() { return g_taskAllocFailure.calls; }

bool IsLiveTaskBlock(const void* block) { return g_taskBlocks.Contains(block); }

// Drops all live strings, so a later SysFreeString of one of them counts as foreign.
size_t ForgetLiveBstrs() {
  const size_t live = g_bstrs.Size();
  g_counts.bstrsForgotten += static_cast<int64_t>(live);
  g_bstrs.Clear();
  return live;
}

void HostFree(char* text) {
  // Removing the address before the free means a second HostFree of the same block finds nothing
  // and frees nothing. A null text is recorded as a bad free too.
  if (!g_taskBlocks.Remove(text)) {
    g_counts.badHostFree = true;
    return;
  }
  ++g_counts.taskBlocksFreed;
  CoTaskMemFree(text);
}

}  // namespace pelorin::reliability
