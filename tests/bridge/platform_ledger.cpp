/*
 * Swaps five entries of the platform table for functions that note each call in the current ledger
 * and then forward it to the real platform, unless a failure flag makes them return null.
 */
#include "platform_ledger.h"

#include "automation/platform.h"

namespace pelorin::testing {
namespace {

// The table holds plain functions with no context argument, so they find the ledger here.
PlatformLedger* g_ledger = nullptr;

BSTR WINAPI LedgerSysAllocString(const OLECHAR* text) {
  if (g_ledger->failStrings) return nullptr;
  BSTR bstr = RealPlatform().sysAllocString(text);
  if (bstr != nullptr) {
    g_ledger->liveStrings.insert(bstr);
    ++g_ledger->stringsMade;
  }
  return bstr;
}

void WINAPI LedgerSysFreeString(BSTR bstr) {
  if (bstr != nullptr) {
    if (g_ledger->liveStrings.erase(bstr) == 1) {
      ++g_ledger->stringsFreed;
    } else {
      ++g_ledger->strayFrees;
    }
  }
  RealPlatform().sysFreeString(bstr);
}

void WINAPI LedgerVariantInit(VARIANTARG* variant) {
  g_ledger->liveVariants.insert(variant);
  RealPlatform().variantInit(variant);
}

HRESULT WINAPI LedgerVariantClear(VARIANTARG* variant) {
  // Noted before the real clear, which empties vt and frees the string itself without passing
  // through LedgerSysFreeString. A live VT_BSTR thus counts as one string freed, not as stray.
  g_ledger->liveVariants.erase(variant);
  if (variant->vt == VT_BSTR && g_ledger->liveStrings.erase(variant->bstrVal) == 1) {
    ++g_ledger->stringsFreed;
  }
  return RealPlatform().variantClear(variant);
}

LPVOID WINAPI LedgerCoTaskMemAlloc(SIZE_T size) {
  g_ledger->allocationSizes.push_back(size);
  if (g_ledger->failBuffers) return nullptr;
  return RealPlatform().coTaskMemAlloc(size);
}

}  // namespace

PlatformLedger::PlatformLedger() {
  g_ledger = this;
  Platform().sysAllocString = LedgerSysAllocString;
  Platform().sysFreeString = LedgerSysFreeString;
  Platform().variantInit = LedgerVariantInit;
  Platform().variantClear = LedgerVariantClear;
  Platform().coTaskMemAlloc = LedgerCoTaskMemAlloc;
}

PlatformLedger::~PlatformLedger() {
  // The table goes back first, because the replacements use g_ledger without a null check.
  Platform() = RealPlatform();
  g_ledger = nullptr;
}

}  // namespace pelorin::testing
