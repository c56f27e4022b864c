// A call of Invoke made on a stack aligned to four bytes only, as code from
// other compilers and FFI trampolines on 32-bit Windows may leave it (the
// 32-bit calling conventions promise four bytes, not sixteen).
#pragma once

#include <cstdint>

#include "pelorin.h"

namespace pelorin::test {

// Calls invoke(spec, json, out) with the stack pointer moved down by
// `words` four-byte words beforehand, and stores in `stackPointer` what the
// stack pointer was just before the call.
int32_t InvokeOnOffsetStack(PelorinInvokeFunction invoke, unsigned words, const char* spec,
                            const char* json, char** out, uintptr_t* stackPointer);

}  // namespace pelorin::test
