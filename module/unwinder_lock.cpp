// The 32-bit runtime's unwinder lock, closed when the module unloads.
//
// GCC's 32-bit runtime finds a thrown exception's handlers through DWARF
// unwind tables, which crtbegin registers with the statically linked
// unwinder at load (__register_frame_info) and takes back at unload
// (__deregister_frame_info). The unwinder guards its list of registered
// modules with a lock that, under the win32 thread model, is a semaphore
// created by the first registration and never closed: a host that loads and
// frees the DLL again and again would keep one semaphore handle per load.
//
// The link wraps both registration calls and the runtime's import slot of
// CreateSemaphoreW (module/CMakeLists.txt). The semaphore made while this
// module registers its tables is remembered and closed once its tables are
// taken back, which is the unwinder's last use of its lock. That is safe
// because the lock is taken only by code of this module: nothing can be
// unwinding through it while it is being unloaded, and an uncontended lock
// never touches its semaphore. If the unwinder ever makes no semaphore
// there, nothing is remembered and nothing is closed.
//
// 64-bit Windows unwinds through the system's own tables; none of this
// applies there and this file is not built.
#include <windows.h>

namespace {

using CreateSemaphoreFn = HANDLE(WINAPI*)(LPSECURITY_ATTRIBUTES, LONG, LONG, LPCWSTR);

// Both are touched only on the loader's thread, under the loader lock:
// registration runs while the module is being loaded, and this module's
// code cannot run on another thread before that is done.
bool g_registering = false;
HANDLE g_unwinderLock = nullptr;

}  // namespace

extern "C" {

// The import slot itself (kernel32's CreateSemaphoreW), and the slot that
// every other object of the module now reads in its place.
extern CreateSemaphoreFn g_realCreateSemaphore __asm__("___real__imp__CreateSemaphoreW@16");

static HANDLE WINAPI CreateSemaphoreRemembered(LPSECURITY_ATTRIBUTES attributes,
                                               LONG initialCount, LONG maximumCount,
                                               LPCWSTR name) {
  const HANDLE semaphore =
      g_realCreateSemaphore(attributes, initialCount, maximumCount, name);
  if (g_registering && g_unwinderLock == nullptr) g_unwinderLock = semaphore;
  return semaphore;
}

extern const CreateSemaphoreFn g_wrappedCreateSemaphore
    __asm__("___wrap__imp__CreateSemaphoreW@16");
const CreateSemaphoreFn g_wrappedCreateSemaphore = CreateSemaphoreRemembered;

void __real___register_frame_info(const void* begin, void* object);
void* __real___deregister_frame_info(const void* begin);

void __wrap___register_frame_info(const void* begin, void* object) {
  g_registering = true;
  __real___register_frame_info(begin, object);
  g_registering = false;
}

void* __wrap___deregister_frame_info(const void* begin) {
  void* const object = __real___deregister_frame_info(begin);
  if (g_unwinderLock != nullptr) {
    CloseHandle(g_unwinderLock);
    g_unwinderLock = nullptr;
  }
  return object;
}

}  // extern "C"
