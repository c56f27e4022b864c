/*
 * The table in use starts as a copy of a constant one, so replacing its entries leaves the real
 * functions intact for RealPlatform to hand back.
 */
#include "automation/platform.h"

namespace pelorin {
namespace {

constexpr PlatformCalls kReal = {
    ::CLSIDFromString, ::CoInitialize,  ::CoCreateInstance,
    ::CoTaskMemAlloc,  ::CoTaskMemRealloc, ::SysAllocString, ::SysAllocStringLen, ::SysFreeString,
    ::SysStringLen,    ::VariantInit,    ::VariantClear,
    ::MultiByteToWideChar,
};

PlatformCalls g_platform = kReal;

}  // namespace

PlatformCalls& Platform() { return g_platform; }

const PlatformCalls& RealPlatform() { return kReal; }

}  // namespace pelorin
