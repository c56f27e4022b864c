// Double arithmetic as IEEE double defines it, whatever mode the host set.
//
// A host may run the floating-point unit in a mode other than the one the
// library's number work assumes. MinGW-built 32-bit programs run the x87 at
// 64-bit precision, where the product of two doubles is rounded twice (to 64
// bits in the register, then to 53 when stored); any host may choose another
// rounding direction, or have SSE flush subnormal results to zero. Reading a
// number (the parser and fast_float multiply in floating point on their
// quick paths for short texts, in code no compiler flag of ours changes) and
// converting it to currency or a date would then give a server other values
// than in another host, or in the other DLL.
//
// For its lifetime a DoubleRounding sets round-to-nearest at 53-bit
// precision on the x87 and round-to-nearest without flush-to-zero or
// denormals-are-zero in SSE's MXCSR, with every exception masked: a host
// that unmasks some (the runtimes of some languages unmask overflow, zero
// divide and invalid operations) would otherwise be stopped by a number
// beyond a double's range, which the parser turns into infinity. At its end the
// control bits it found are put back exactly. Status flags raised meanwhile
// stay raised, as after any arithmetic, except those the host has unmasked:
// the x87 would raise a flag left standing against an unmasked exception at
// the host's next instruction. Nothing that calls out of the library, into
// a server, may run inside one: a server's arithmetic is the host's.
//
// On x64 only MXCSR is set: the compiler does all double arithmetic in SSE
// there. The runtime's own math functions may still use the x87 (mingw-w64's
// nearbyint and rint round with it, in the direction the host left it), so
// the library calls none whose result the x87's mode can change: currency
// amounts are rounded by comparisons (bridge/call_arguments.cpp), and ldexp,
// the one such function it calls, scales by a power of two exactly.
#pragma once

#include <cstdint>
#include <cstring>

namespace pelorin {

class DoubleRounding {
 public:
  DoubleRounding() {
#if defined(__i386__)
    asm volatile("fnstcw %0" : "=m"(x87Control_) : : "memory");
    const uint16_t wanted = static_cast<uint16_t>(
        (x87Control_ & ~(kX87Precision | kX87Rounding)) | kX87Double | kX87Masks);
    if (wanted != x87Control_) asm volatile("fldcw %0" : : "m"(wanted) : "memory");
#endif
#if defined(__SSE2__)
    asm volatile("stmxcsr %0" : "=m"(sse_) : : "memory");
    const uint32_t wanted =
        (sse_ & ~(kSseRounding | kSseFlushToZero | kSseDenormalsAreZero)) | kSseMasks;
    if (wanted != sse_) asm volatile("ldmxcsr %0" : : "m"(wanted) : "memory");
#endif
  }

  ~DoubleRounding() {
#if defined(__i386__)
    uint16_t status;
    asm volatile("fnstsw %0" : "=m"(status) : : "memory");
    const uint16_t unmasked = static_cast<uint16_t>(~x87Control_ & kX87Masks);
    if ((status & unmasked) != 0) {
      // The environment holds the control word at byte 0 and the status
      // word at byte 4; loading it back puts both in place at once.
      unsigned char environment[28];
      asm volatile("fnstenv %0" : "=m"(environment) : : "memory");
      std::memcpy(environment, &x87Control_, sizeof x87Control_);
      uint16_t kept;
      std::memcpy(&kept, environment + 4, sizeof kept);
      // Without those flags no unmasked exception is pending: the summary
      // and busy bits go, and the stack-fault bit with an invalid operation.
      kept = static_cast<uint16_t>(kept & ~(unmasked | kX87Summary));
      if ((unmasked & kX87Invalid) != 0) kept = static_cast<uint16_t>(kept & ~kX87StackFault);
      std::memcpy(environment + 4, &kept, sizeof kept);
      asm volatile("fldenv %0" : : "m"(environment) : "memory");
    } else {
      uint16_t now;
      asm volatile("fnstcw %0" : "=m"(now) : : "memory");
      if (now != x87Control_) asm volatile("fldcw %0" : : "m"(x87Control_) : "memory");
    }
#endif
#if defined(__SSE2__)
    // SSE raises an exception only for the instruction that meets it, never
    // for a flag already standing, so the flags may all stay.
    uint32_t now;
    asm volatile("stmxcsr %0" : "=m"(now) : : "memory");
    const uint32_t restored = (sse_ & ~kSseFlags) | (now & kSseFlags);
    if (restored != now) asm volatile("ldmxcsr %0" : : "m"(restored) : "memory");
#endif
  }

  DoubleRounding(const DoubleRounding&) = delete;
  DoubleRounding& operator=(const DoubleRounding&) = delete;

 private:
#if defined(__i386__)
  // The x87 control word: exception masks in bits 0-5, precision control in
  // bits 8-9 (10 is 53 bits), rounding control in bits 10-11 (00 is to
  // nearest, ties to even). The status word: the exceptions' flags in the
  // same bits 0-5, the stack fault in bit 6, the summary of unmasked ones
  // in bit 7 and the busy bit (a copy of it) in bit 15.
  static constexpr uint16_t kX87Masks = 0x003F;
  static constexpr uint16_t kX87Invalid = 0x0001;
  static constexpr uint16_t kX87StackFault = 0x0040;
  static constexpr uint16_t kX87Summary = 0x8080;
  static constexpr uint16_t kX87Precision = 0x0300;
  static constexpr uint16_t kX87Rounding = 0x0C00;
  static constexpr uint16_t kX87Double = 0x0200;
  uint16_t x87Control_;
#endif
#if defined(__SSE2__)
  // MXCSR: exception flags in bits 0-5, denormals-are-zero in bit 6, the
  // exception masks in bits 7-12, rounding control in bits 13-14 (00 is to
  // nearest), flush-to-zero in bit 15.
  static constexpr uint32_t kSseFlags = 0x003F;
  static constexpr uint32_t kSseDenormalsAreZero = 0x0040;
  static constexpr uint32_t kSseMasks = 0x1F80;
  static constexpr uint32_t kSseRounding = 0x6000;
  static constexpr uint32_t kSseFlushToZero = 0x8000;
  uint32_t sse_;
#endif
};

}  // namespace pelorin
