// The module's entry point. The object registry is a static of its own and is
// built and torn down by the runtime around this function; nothing here may
// call COM or allocate, since the loader lock is held.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
