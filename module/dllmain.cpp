// The module's entry point, called by the runtime's DllMainCRTStartup.
//
// The module's statics (the object registry, the call lock) are constructed
// by the runtime at DLL_PROCESS_ATTACH before this function is called, with
// no COM call and no allocation, and their destructors are registered with
// the module's own atexit table, which the runtime runs at
// DLL_PROCESS_DETACH after this function returns. So this function has one
// job only, and must keep to it: it runs under the loader lock, where COM
// calls and allocation-hungry work are unsafe.
//
// That job: the statically linked C++ runtime allocates an emergency pool
// for exception objects (about 18.5 KiB) when the module loads and never
// frees it, so a host that loads and frees the DLL again and again would
// lose that much at every cycle. __gnu_cxx::__freeres, the runtime's own
// function for giving such memory back, frees it when FreeLibrary unloads
// the module. At process exit (`reserved` not null) nothing is freed: other
// threads may have been stopped anywhere, and the memory goes with the
// process.
#include <windows.h>

namespace __gnu_cxx {
void __freeres() noexcept;
}

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_DETACH && reserved == nullptr) {
    __gnu_cxx::__freeres();
  }
  return TRUE;
}
