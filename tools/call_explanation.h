// Why a call through Invoke failed, found after the call by looking the way
// --describe looks: the same parse of the parameter text, the same
// creation, discovery and choice of signature, the same conversion. The
// call itself goes through Invoke alone; this is pelorin-call's own.
#pragma once

#include <cstdint>
#include <string>

#include "class_description.h"

namespace pelorin_call {

// For a name the class has no member of: the members whose names differ
// from it only in case ("; names are matched with case: BuildPath"), or,
// when none does, the nearest by edit distance. Empty when none is near.
std::string NameHint(const ClassInfo& info, const std::string& name);

// The cause of the failed call of `spec` with `json` (null: no parameter
// text) that gave `status`: one sentence without a line break, or empty
// when looking again finds nothing wrong. Explains status 3,
// DISP_E_BADPARAMCOUNT, DISP_E_TYPEMISMATCH and DISP_E_OVERFLOW.
std::string ExplainFailure(const char* spec, const char* json, int32_t status);

}  // namespace pelorin_call
