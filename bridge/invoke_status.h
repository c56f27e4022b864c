// The statuses Invoke returns besides a passed-through HRESULT.
#pragma once

#include <cstdint>

#include <winerror.h>

namespace pelorin {

using InvokeStatus = int32_t;

constexpr InvokeStatus kStatusOk = 0;             // called
constexpr InvokeStatus kStatusNoClass = 1;        // empty CLSID text
constexpr InvokeStatus kStatusNotFound = 3;       // bad parameter text, no such method
constexpr InvokeStatus kStatusNoTextForm = 4;     // result has no text form
constexpr InvokeStatus kStatusBadText = E_INVALIDARG;      // not valid UTF-8
constexpr InvokeStatus kStatusOutOfMemory = E_OUTOFMEMORY;
constexpr InvokeStatus kStatusNullPointer = E_POINTER;     // null spec or out
constexpr InvokeStatus kStatusUnexpected = E_UNEXPECTED;   // any other exception
// The member exists, but no signature takes as many values as were given.
constexpr InvokeStatus kStatusBadParamCount = DISP_E_BADPARAMCOUNT;

}  // namespace pelorin
