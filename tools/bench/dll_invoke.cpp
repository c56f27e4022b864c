/*
 * Resolves the export at run time; the module reference is never released, so the returned pointer
 * stays callable.
 */
#include "tools/bench/dll_invoke.h"

#include <windows.h>

namespace pelorin::bench {

InvokeFunction LoadExportedInvoke() {
  HMODULE module = LoadLibraryW(L"Pelorin.dll");
  if (module == nullptr) return nullptr;
  return reinterpret_cast<InvokeFunction>(
      reinterpret_cast<void*>(GetProcAddress(module, "Invoke")));
}

}  // namespace pelorin::bench
