// The statuses Invoke returns besides a passed-through HRESULT, named by what
// the host sees. The values are the public header's; these are the names the
// library's own code uses.
#pragma once

#include <cstdint>

#include <winerror.h>

#include "pelorin.h"

namespace pelorin {

using InvokeStatus = int32_t;

constexpr InvokeStatus kStatusOk = PELORIN_STATUS_OK;
constexpr InvokeStatus kStatusEmptyClassText = PELORIN_STATUS_EMPTY_CLASS_TEXT;
// A method's S_FALSE is passed on as it came; it reads as this status.
constexpr InvokeStatus kStatusSFalse = PELORIN_STATUS_S_FALSE;
constexpr InvokeStatus kStatusBadParameterText = PELORIN_STATUS_BAD_PARAMETER_TEXT;
constexpr InvokeStatus kStatusNotFound = PELORIN_STATUS_NOT_FOUND;
constexpr InvokeStatus kStatusNoTextForm = PELORIN_STATUS_NO_TEXT_FORM;
constexpr InvokeStatus kStatusNotUtf8 = PELORIN_STATUS_NOT_UTF8;
constexpr InvokeStatus kStatusOutOfMemory = PELORIN_STATUS_OUT_OF_MEMORY;
constexpr InvokeStatus kStatusNullPointer = PELORIN_STATUS_NULL_POINTER;
constexpr InvokeStatus kStatusUnexpected = PELORIN_STATUS_UNEXPECTED;
constexpr InvokeStatus kStatusBadArgumentCount = PELORIN_STATUS_BAD_ARGUMENT_COUNT;

// The public header spells the HRESULTs out, since C hosts need not include
// the system's headers; these are the codes it means.
static_assert(kStatusSFalse == S_FALSE, "S_FALSE");
static_assert(kStatusNotUtf8 == E_INVALIDARG, "E_INVALIDARG");
static_assert(kStatusOutOfMemory == E_OUTOFMEMORY, "E_OUTOFMEMORY");
static_assert(kStatusNullPointer == E_POINTER, "E_POINTER");
static_assert(kStatusUnexpected == E_UNEXPECTED, "E_UNEXPECTED");
static_assert(PELORIN_STATUS_TYPE_MISMATCH == DISP_E_TYPEMISMATCH, "DISP_E_TYPEMISMATCH");
static_assert(PELORIN_STATUS_OVERFLOW == DISP_E_OVERFLOW, "DISP_E_OVERFLOW");
static_assert(kStatusBadArgumentCount == DISP_E_BADPARAMCOUNT, "DISP_E_BADPARAMCOUNT");

}  // namespace pelorin
