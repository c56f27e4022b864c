// Invoke as a host reaches it: Pelorin.dll loaded from the executable's
// folder and the export looked up by name.
#pragma once

#include <cstdint>

namespace pelorin::bench {

using InvokeFunction = int32_t(__cdecl*)(const char* spec, const char* jsonParams,
                                         char** out);

// The export, or null when the DLL or the export is missing. The DLL stays
// loaded for the process: the objects it creates live until the end.
InvokeFunction LoadExportedInvoke();

}  // namespace pelorin::bench
