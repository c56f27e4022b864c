// The module's entry point, called by the runtime's DllMainCRTStartup.
//
// The object registry is a static of the automation library. At
// DLL_PROCESS_ATTACH the runtime constructs it (empty, no COM call, no
// allocation) before calling this function and registers its destructor
// with the module's own atexit table; at DLL_PROCESS_DETACH the runtime runs
// that table after this function returns, which frees the registry's entries
// and nothing else. So there is nothing for this function to do, and it must
// stay that way: it runs under the loader lock, where COM calls and
// allocation-hungry work are unsafe.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
