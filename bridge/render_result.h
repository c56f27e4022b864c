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

// What a host gets for a result of type `vt`, by the rows of RenderResult.
// pelorin-call's describer says it for each member's declared result.
enum class ResultForm : uint8_t {
  kNothing,       // status 0 and no text (VT_EMPTY)
  kDecimal,       // its decimal text
  kBoolean,       // -1 for true, 0 for false
  kSignedBits,    // its bits as a signed decimal (4294967295 is -1)
  kFixed,         // fixed-point text with six decimals
  kText,          // its text as UTF-8
  kAnsiText,      // its 8-bit text in the ANSI code page, as UTF-8
  kCurrency,      // the amount with four decimals
  kDate,          // ISO 8601 text; status 4 outside the years 100 to 9999
  kNoText,        // status 4
};
ResultForm ResultFormOf(VARTYPE vt);

}  // namespace pelorin
