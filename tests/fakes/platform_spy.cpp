/*
 * Puts counting wrappers into the platform table while a spy exists. The constructor publishes the
 * spy in a file-wide pointer and swaps the table entries; a call made through the table then
 * updates that spy's counters and normally goes on to the real function. The destructor undoes
 * both steps.
 */
#include "tests/fakes/platform_spy.h"

#include <gtest/gtest.h>

#include "automation/platform.h"

namespace pelorin::fakes {
namespace {

// The wrappers are plain functions, so they find the spy through this.
PlatformSpy* g_spy = nullptr;

// Wrappers forward through this separate table, because going through Platform() would call the
// same wrapper again without end.
const PlatformCalls& Real() { return RealPlatform(); }

HRESULT WINAPI SpyClsidFromString(LPCOLESTR text, LPCLSID clsid) {
  ++g_spy->counts.clsidFromString;
  return Real().clsidFromString(text, clsid);
}

HRESULT WINAPI SpyCoInitialize(LPVOID reserved) {
  ++g_spy->counts.coInitialize;
  // Any value but S_OK, including the success code S_FALSE, is returned here, and the call still
  // counts.
  if (g_spy->coInitializeResult != S_OK) return g_spy->coInitializeResult;
  return Real().coInitialize(reserved);
}

HRESULT WINAPI SpyCoCreateInstance(REFCLSID clsid, LPUNKNOWN outer,
                                   DWORD context, REFIID iid, LPVOID* object) {
  ++g_spy->counts.coCreateInstance;
  if (g_spy->duringNextCoCreateInstance) {
    // Taken out and cleared before it runs, so a nested CoCreateInstance made by the callback does
    // not start it again; both calls are counted.
    const std::function<void()> reentry =
        std::move(g_spy->duringNextCoCreateInstance);
    g_spy->duringNextCoCreateInstance = nullptr;
    reentry();
  }
  return Real().coCreateInstance(clsid, outer, context, iid, object);
}

LPVOID WINAPI SpyCoTaskMemAlloc(SIZE_T size) {
  ++g_spy->counts.coTaskMemAlloc;
  return Real().coTaskMemAlloc(size);
}

BSTR WINAPI SpySysAllocString(const OLECHAR* text) {
  ++g_spy->counts.sysAllocString;
  return Real().sysAllocString(text);
}

void WINAPI SpySysFreeString(BSTR bstr) {
  ++g_spy->counts.sysFreeString;
  // Recorded before the free, for comparing addresses only: the string is gone afterwards.
  if (bstr != nullptr) g_spy->releasedStrings.push_back(bstr);
  Real().sysFreeString(bstr);
}

UINT WINAPI SpySysStringLen(BSTR bstr) {
  ++g_spy->counts.sysStringLen;
  return Real().sysStringLen(bstr);
}

void WINAPI SpyVariantInit(VARIANTARG* variant) {
  ++g_spy->counts.variantInit;
  Real().variantInit(variant);
}

HRESULT WINAPI SpyVariantClear(VARIANTARG* variant) {
  ++g_spy->counts.variantClear;
  // Read before the real call, which resets the type to VT_EMPTY.
  if (variant != nullptr && V_VT(variant) == VT_BSTR &&
      V_BSTR(variant) != nullptr) {
    g_spy->releasedStrings.push_back(V_BSTR(variant));
  }
  return Real().variantClear(variant);
}

}  // namespace

PlatformSpy::PlatformSpy() {
  if (g_spy != nullptr) ADD_FAILURE() << "two platform spies at once";
  // Set before the entries are swapped, since the wrappers use the pointer unchecked.
  g_spy = this;
  // Entries added to the table later stay real until a wrapper is added.
  PlatformCalls& calls = Platform();
  calls.clsidFromString = SpyClsidFromString;
  calls.coInitialize = SpyCoInitialize;
  calls.coCreateInstance = SpyCoCreateInstance;
  calls.coTaskMemAlloc = SpyCoTaskMemAlloc;
  calls.sysAllocString = SpySysAllocString;
  calls.sysFreeString = SpySysFreeString;
  calls.sysStringLen = SpySysStringLen;
  calls.variantInit = SpyVariantInit;
  calls.variantClear = SpyVariantClear;
}

PlatformSpy::~PlatformSpy() {
  // Restored first, so no table entry leads to a wrapper once the pointer is null.
  Platform() = RealPlatform();
  g_spy = nullptr;
}

}  // namespace pelorin::fakes
