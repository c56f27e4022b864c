// Turns a call's result into text for the host.
#pragma once

#include "automation/scoped_variant.h"
#include "bridge/invoke_status.h"

namespace pelorin {

// Writes the text form of `result` into a new CoTaskMemAlloc buffer stored
// in `*out` and returns kStatusOk; a result type that yields nothing returns
// kStatusOk and one without a text form kStatusNoTextForm, both leaving
// `*out` alone. Takes ownership of the result, which is cleared on every way
// out. Returns kStatusOutOfMemory when the buffer cannot be had; `*out` is
// then untouched.
InvokeStatus RenderResult(ScopedVariant result, char** out);

}  // namespace pelorin
