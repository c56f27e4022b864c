// The floating-point modes a host may run in, set the way hosts set them
// (_controlfp), and the raw control words to check that a call left them
// alone.
#pragma once

#include <float.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace pelorin::test {

// The raw control state: the x87 control word (32-bit only) and MXCSR
// without its status flags, which arithmetic raises as it goes.
struct FloatState {
  uint16_t x87 = 0;
  uint32_t sse = 0;
  bool operator==(const FloatState& other) const {
    return x87 == other.x87 && sse == other.sse;
  }
  bool operator!=(const FloatState& other) const { return !(*this == other); }
};

inline FloatState ReadFloatState() {
  FloatState state;
#if defined(__i386__)
  asm volatile("fnstcw %0" : "=m"(state.x87) : : "memory");
#endif
  uint32_t csr = 0;
  asm volatile("stmxcsr %0" : "=m"(csr) : : "memory");
  state.sse = csr & ~0x3Fu;
  return state;
}

inline std::string Describe(const FloatState& state) {
  char text[64];
  std::snprintf(text, sizeof text, "x87 %04X mxcsr %08X", state.x87,
                static_cast<unsigned>(state.sse));
  return text;
}

// One mode: _controlfp(value, mask) on top of the mode the program started
// in, and what that must show in the raw state (x87 bits on 32-bit, MXCSR
// rounding bits on both), so that a test knows the mode really took.
struct HostMode {
  const char* name;
  unsigned value;
  unsigned mask;
  uint16_t x87Mask;  // 32-bit: the x87 control bits _controlfp sets
  uint16_t x87Bits;
  uint32_t sseMask;  // the MXCSR control bits it sets (0: none)
  uint32_t sseBits;
};

inline const HostMode kHostModes[] = {
    // MinGW's start-up code leaves the x87 at 64-bit precision; programs
    // built with Microsoft's compiler run at 53-bit precision, and
    // Direct3D 9 sets 24-bit precision in the programs that use it.
    {"as the program started", 0, 0, 0, 0, 0, 0},
    {"x87 at 64-bit precision", _PC_64, _MCW_PC, 0x0300, 0x0300, 0, 0},
    {"x87 at 53-bit precision", _PC_53, _MCW_PC, 0x0300, 0x0200, 0, 0},
    {"x87 at 24-bit precision", _PC_24, _MCW_PC, 0x0300, 0x0000, 0, 0},
    {"rounding toward zero", _RC_CHOP, _MCW_RC, 0x0C00, 0x0C00, 0x6000, 0x6000},
    {"rounding up", _RC_UP, _MCW_RC, 0x0C00, 0x0800, 0x6000, 0x4000},
    {"rounding down", _RC_DOWN, _MCW_RC, 0x0C00, 0x0400, 0x6000, 0x2000},
    // SSE flushes subnormal results to zero (x87 arithmetic has no such
    // mode, so in the 32-bit DLL, which uses none of SSE's, nothing changes).
    {"subnormals flushed to zero", _DN_FLUSH, _MCW_DN, 0, 0, 0x8000, 0x8000},
    // Overflow, zero divide and invalid operations raise exceptions, as the
    // runtimes of some languages set it up (the x87 control word 1332).
    {"exceptions unmasked", _EM_INEXACT | _EM_UNDERFLOW | _EM_DENORMAL, _MCW_EM, 0x003F,
     0x0032, 0x1F80, 0x1900},
};

// Sets `mode` for as long as it lives, on top of the state the program
// started in, and puts that state back at its end. `took` says whether the
// raw state shows the mode (precision control has no effect on 64-bit).
class ScopedHostMode {
 public:
  explicit ScopedHostMode(const HostMode& mode) : start_(_controlfp(0, 0)) {
    // Flags left standing by earlier arithmetic would be raised at once by
    // the x87 when their exceptions are unmasked: a host clears them first.
    _clearfp();
    if (mode.mask != 0) _controlfp(mode.value, mode.mask);
    const FloatState now = ReadFloatState();
#if defined(__i386__)
    took_ = (now.x87 & mode.x87Mask) == mode.x87Bits;
#else
    took_ = mode.sseMask != 0 || mode.mask == 0;
#endif
    if (mode.sseMask != 0) took_ = took_ && (now.sse & mode.sseMask) == mode.sseBits;
  }
  ~ScopedHostMode() { _controlfp(start_, _MCW_PC | _MCW_RC | _MCW_DN | _MCW_EM); }
  ScopedHostMode(const ScopedHostMode&) = delete;
  ScopedHostMode& operator=(const ScopedHostMode&) = delete;

  bool Took() const { return took_; }

 private:
  unsigned start_;
  bool took_ = false;
};

}  // namespace pelorin::test
