// The module's entry point, called by the runtime's DllMainCRTStartup.
//
// The module's statics (the object registry, the call lock) are constructed
// by the runtime at DLL_PROCESS_ATTACH before this function is called, with
// no COM call and no allocation, and their destructors are registered with
// the module's own atexit table, which the runtime runs at
// DLL_PROCESS_DETACH after this function returns. So this function has
// nothing to do, and must keep it that way: it runs under the loader lock,
// where COM calls and allocation-hungry work are unsafe.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
