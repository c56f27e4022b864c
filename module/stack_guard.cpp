// The stack protector's guard value and its failure handler, for this DLL.
//
// The code is compiled with -fstack-protector-strong: a function with a
// buffer on its stack puts __stack_chk_guard beside it on entry and calls
// __stack_chk_fail on return if the copy changed, that is if something was
// written past the buffer. GCC's runtime library (libssp) supplies both, but
// it picks the guard value in a constructor through CryptAcquireContext,
// which loads a cryptographic provider (rsaenh.dll, crypt32.dll and
// bcrypt.dll under Wine) while the module is being loaded, under the loader
// lock, where loading libraries is unsafe; and it adds advapi32 to the
// imports. Defined here, the two keep libssp out of the DLL.
//
// The guard is picked as Microsoft's compiler picks its security cookie:
// from the time, the process and thread ids, the performance counter and
// the addresses of the stack and the module, none of which needs more than
// kernel32.
#include <windows.h>

#include <cstdint>

extern "C" {

// Replaced before any protected code of the module runs; its starting value
// only needs to be not zero.
uintptr_t __stack_chk_guard = static_cast<uintptr_t>(0xBB40E64EDA3A4B2CULL);

// Stops the process at once, as an overrun must not go on to return through
// what it overwrote. The host's exception handlers are not given the chance
// to resume it.
[[noreturn]] void __stack_chk_fail() {
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(STATUS_STACK_BUFFER_OVERRUN));
  __builtin_trap();
}

}  // extern "C"

namespace {

// The first of the module's constructors (priority 101 is the earliest a
// program may take), so that no protected function of the module is on the
// stack when the guard changes; it is itself left unprotected.
__attribute__((constructor(101), no_stack_protector)) void PickStackGuard() {
  FILETIME time = {};
  GetSystemTimeAsFileTime(&time);
  LARGE_INTEGER counter = {};
  QueryPerformanceCounter(&counter);
  uint64_t value = (static_cast<uint64_t>(time.dwHighDateTime) << 32) ^ time.dwLowDateTime;
  value ^= static_cast<uint64_t>(GetCurrentProcessId()) << 16;
  value ^= GetCurrentThreadId();
  value ^= static_cast<uint64_t>(counter.QuadPart) << 8;
  value ^= reinterpret_cast<uintptr_t>(&time);
  value ^= reinterpret_cast<uintptr_t>(&__stack_chk_guard) << 12;
  uintptr_t guard = static_cast<uintptr_t>(value ^ (value >> 32));
  if (guard == 0) guard = static_cast<uintptr_t>(0xBB40E64EDA3A4B2CULL);
  __stack_chk_guard = guard;
}

}  // namespace
