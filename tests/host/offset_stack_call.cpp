// Built with -mpreferred-stack-boundary=2 (tests/host/CMakeLists.txt): the
// compiler keeps this file's stack aligned to four bytes only, so each word
// of padding moves the stack pointer at the call by four bytes.
#include "tests/host/offset_stack_call.h"

namespace pelorin::test {

int32_t InvokeOnOffsetStack(PelorinInvokeFunction invoke, unsigned words, const char* spec,
                            const char* json, char** out, uintptr_t* stackPointer) {
  volatile char* padding = static_cast<volatile char*>(__builtin_alloca(4 * words + 4));
  padding[0] = 0;
  uintptr_t pointer;
  __asm__ volatile("movl %%esp, %0" : "=r"(pointer));
  *stackPointer = pointer;
  return invoke(spec, json, out);
}

}  // namespace pelorin::test
