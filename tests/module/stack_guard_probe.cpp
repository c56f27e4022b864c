// Loads the Pelorin.dll beside this executable, as a host does, and prints
// the stack protector's guard as the loaded module holds it:
//   stack_guard_probe.exe RVA      (the guard's offset in the image, hex)
// prints "guard 0x<value>" and exits 0, or names what failed and exits 1.
// stack_guard_test.py finds the offset in the DLL's link map and runs this
// program in two processes.
#include <windows.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pelorin_loader.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: stack_guard_probe RVA\n");
    return 1;
  }
  const uintptr_t rva = static_cast<uintptr_t>(std::strtoull(argv[1], nullptr, 16));
  pelorin::PelorinLibrary pelorin;
  if (pelorin.Module() == nullptr) {
    std::fprintf(stderr, "LoadLibrary error %lu\n", static_cast<unsigned long>(pelorin.LoadError()));
    return 1;
  }
  MEMORY_BASIC_INFORMATION region = {};
  const char* guard = reinterpret_cast<const char*>(pelorin.Module()) + rva;
  if (VirtualQuery(guard, &region, sizeof region) != sizeof region ||
      region.AllocationBase != pelorin.Module() || region.State != MEM_COMMIT) {
    std::fprintf(stderr, "offset %#" PRIxPTR " is not in the loaded module\n", rva);
    return 1;
  }
  uintptr_t value = 0;
  std::memcpy(&value, guard, sizeof value);
  std::printf("guard %#" PRIxPTR "\n", value);
  return 0;
}
