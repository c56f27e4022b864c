// The floating-point modes a host may run in, set the ways hosts set them
// (_controlfp, and C99's fesetround), and the raw control words to check
// that a call left them alone.
#pragma once

#include <fenv.h>
#include <float.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace pelorin::test {

// The raw control state: the x87 control word (which a 64-bit program has
// too, and the runtime's own functions use) and MXCSR without its status
// flags, which arithmetic raises as it goes.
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
  asm volatile("fnstcw %0" : "=m"(state.x87) : : "memory");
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
// in, or, with a mask of 0 and a nonzero value, fesetround(value); and what
// that must show in the raw state (x87 bits, MXCSR rounding bits), so that
// a test knows the mode really took. _controlfp sets the x87 on 32-bit
// only; fesetround sets both units on both.
struct HostMode {
  const char* name;
  unsigned value;
  unsigned mask;
  uint16_t x87Mask;  // the x87 control bits it sets (_controlfp: on 32-bit only)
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
    // C99's way, which a host written in C or in a language that wraps the
    // C library reaches first: both the x87's rounding and MXCSR's, on the
    // 64-bit DLL too, where the runtime's own functions compute on the x87.
    {"fesetround toward zero", FE_TOWARDZERO, 0, 0x0C00, 0x0C00, 0x6000, 0x6000},
    {"fesetround upward", FE_UPWARD, 0, 0x0C00, 0x0800, 0x6000, 0x4000},
    {"fesetround downward", FE_DOWNWARD, 0, 0x0C00, 0x0400, 0x6000, 0x2000},
};

// Sets `mode` for as long as it lives, on top of the state the program
// started in, and puts that state back at its end, the raw control words
// exactly. `took` says whether the raw state shows the mode (precision
// control has no effect on 64-bit).
class ScopedHostMode {
 public:
  explicit ScopedHostMode(const HostMode& mode) {
    asm volatile("fnstcw %0" : "=m"(x87Start_) : : "memory");
    asm volatile("stmxcsr %0" : "=m"(sseStart_) : : "memory");
    // Flags left standing by earlier arithmetic would be raised at once by
    // the x87 when their exceptions are unmasked: a host clears them first.
    _clearfp();
    const bool viaFesetround = mode.mask == 0 && mode.value != 0;
    if (viaFesetround) {
      took_ = fesetround(static_cast<int>(mode.value)) == 0;
    } else {
      took_ = true;
      if (mode.mask != 0) _controlfp(mode.value, mode.mask);
    }
    const FloatState now = ReadFloatState();
#if defined(__i386__)
    const bool x87Set = true;
#else
    const bool x87Set = viaFesetround;
    if (!viaFesetround) took_ = took_ && (mode.sseMask != 0 || mode.mask == 0);
#endif
    if (x87Set) took_ = took_ && (now.x87 & mode.x87Mask) == mode.x87Bits;
    if (mode.sseMask != 0) took_ = took_ && (now.sse & mode.sseMask) == mode.sseBits;
  }
  ~ScopedHostMode() {
    _clearfp();
    asm volatile("fldcw %0" : : "m"(x87Start_) : "memory");
    asm volatile("ldmxcsr %0" : : "m"(sseStart_) : "memory");
  }
  ScopedHostMode(const ScopedHostMode&) = delete;
  ScopedHostMode& operator=(const ScopedHostMode&) = delete;

  bool Took() const { return took_; }

 private:
  uint16_t x87Start_ = 0;
  uint32_t sseStart_ = 0;
  bool took_ = false;
};

}  // namespace pelorin::test
