// The library's one exported function.
#pragma once

#include <cstdint>

extern "C" {

// Calls a method of an Automation object by late binding. `spec` is UTF-8
// "method|CLSID text" (a ProgID works as the class text), `jsonParams` a JSON
// array of the arguments ("{}" or null for none) and `out` receives the
// result text, allocated with CoTaskMemAlloc and owned by the caller.
// Returns 0 on success, otherwise a status (see the README). Never throws.
int32_t __cdecl Invoke(const char* spec, const char* jsonParams, char** out);

}
