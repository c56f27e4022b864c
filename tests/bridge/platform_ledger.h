// A ledger of the BSTRs, VARIANTs and result buffers the library makes,
// kept by replacing entries of the platform table for the ledger's lifetime.
// One ledger at a time.
//
// A BSTR is live from the SysAllocString that made it until SysFreeString
// frees it or VariantClear clears a VT_BSTR holding it; a VARIANT from its
// VariantInit until a VariantClear of the same address. Strings the ledger
// did not see being made (a server's) are not tracked.
#pragma once

#include <cstddef>
#include <set>
#include <vector>

#include <windows.h>
#include <oleauto.h>

namespace pelorin::testing {

class PlatformLedger {
 public:
  PlatformLedger();
  // Puts the real functions back.
  ~PlatformLedger();
  PlatformLedger(const PlatformLedger&) = delete;
  PlatformLedger& operator=(const PlatformLedger&) = delete;

  // Made and not yet freed.
  std::set<BSTR> liveStrings;
  std::set<const VARIANT*> liveVariants;
  int stringsMade = 0;
  int stringsFreed = 0;
  // SysFreeString of a string that is not live: freed twice, or never ours.
  int strayFrees = 0;
  // Sizes asked of CoTaskMemAlloc, in order, including failed requests.
  std::vector<size_t> allocationSizes;

  // While set, SysAllocString returns null and CoTaskMemAlloc returns null.
  bool failStrings = false;
  bool failBuffers = false;
};

}  // namespace pelorin::testing
