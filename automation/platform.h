// The library's whole contact with ole32 and oleaut32 as free functions, and
// with the one kernel32 function it needs besides the loader's.
//
// Every such function the library calls goes through this one table and no
// other code names them. The table starts out pointing at the real functions;
// tests replace entries to count calls or to make them fail.
#pragma once

#include <windows.h>
#include <oleauto.h>

namespace pelorin {

struct PlatformCalls {
  decltype(&::CLSIDFromString) clsidFromString;
  decltype(&::CoInitialize) coInitialize;
  decltype(&::CoCreateInstance) coCreateInstance;
  decltype(&::CoTaskMemAlloc) coTaskMemAlloc;
  decltype(&::CoTaskMemRealloc) coTaskMemRealloc;
  decltype(&::SysAllocString) sysAllocString;
  decltype(&::SysAllocStringLen) sysAllocStringLen;
  decltype(&::SysFreeString) sysFreeString;
  decltype(&::SysStringLen) sysStringLen;
  decltype(&::VariantInit) variantInit;
  decltype(&::VariantClear) variantClear;
  // kernel32: 8-bit text in a code page to UTF-16.
  decltype(&::MultiByteToWideChar) multiByteToWideChar;
};

// The table in use, process-wide. Not synchronised: replace entries only
// while no call is running.
PlatformCalls& Platform();

// The real functions, for restoring the table.
const PlatformCalls& RealPlatform();

}  // namespace pelorin
