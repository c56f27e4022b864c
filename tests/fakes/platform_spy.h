// Counts the library's calls of ole32 and oleaut32 free functions by
// replacing every entry of the platform table with a wrapper around the real
// function, for the spy's lifetime. One spy at a time.
#pragma once

#include <functional>
#include <vector>

#include <windows.h>
#include <oleauto.h>

namespace pelorin::fakes {

class PlatformSpy {
 public:
  struct Counts {
    int clsidFromString = 0;
    int coInitialize = 0;
    int coCreateInstance = 0;
    int coTaskMemAlloc = 0;
    int sysAllocString = 0;
    int sysFreeString = 0;
    int sysStringLen = 0;
    int variantInit = 0;
    int variantClear = 0;

    int Total() const {
      return clsidFromString + coInitialize + coCreateInstance +
             coTaskMemAlloc + sysAllocString + sysFreeString + sysStringLen +
             variantInit + variantClear;
    }
    // The calls that reach COM's runtime rather than string handling.
    int Com() const { return clsidFromString + coInitialize + coCreateInstance; }
  };

  PlatformSpy();
  // Puts the real functions back.
  ~PlatformSpy();
  PlatformSpy(const PlatformSpy&) = delete;
  PlatformSpy& operator=(const PlatformSpy&) = delete;

  Counts counts;
  // What CoInitialize answers while not S_OK; the real one is then not
  // called.
  HRESULT coInitializeResult = S_OK;
  // Run once, at the next CoCreateInstance, before the real one: a stand-in
  // for a call that re-enters while an object is being created.
  std::function<void()> duringNextCoCreateInstance;
  // Every non-null BSTR given to SysFreeString, and every one released by
  // VariantClear of a VT_BSTR, in order.
  std::vector<BSTR> releasedStrings;
};

}  // namespace pelorin::fakes
