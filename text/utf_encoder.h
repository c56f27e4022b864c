// The UTF-16 to UTF-8 encoder's kernels and the one choice among them.
//
// The reference (text/utf_bytes.h) defines the output, a unit at a time.
// Each kernel writes the same bytes quicker with what one kind of processor
// has, in a file of its own: text/utf_sse2.cpp (runs of one width, and
// eight units of mixed widths spread to one lane each), text/utf_ssse3.cpp
// (mixed widths closed up with shuffles); a 32-bit processor without SSE2
// runs the reference alone. A kernel converts as far as it can and returns
// where it stopped: at the end, where what is left is too short for its
// steps, or (stopping at a NUL) before a step that would meet one; the
// reference finishes the text from there. The processor is asked once
// which kernel to use.
//
// No kernel reads outside the text it is given. One that stops at a NUL
// writes, beyond the bytes of the units it takes, only bytes that the units
// after them (none of them a NUL) write again.
#pragma once

#include <cstddef>
#include <string_view>

#include "text/utf_bytes.h"

namespace pelorin::utf_encoder {

using utf_bytes::RunEnd;

// The instruction-set extensions a kernel needs, as ProcessorFeatures gives
// them.
constexpr unsigned kSse2 = 1;
constexpr unsigned kSsse3 = 2;

// Encodes from `in` towards `end` into `out`, which has room for the
// bytes of every unit to `end` (three a unit always is).
using KernelFunction = RunEnd (*)(const char16_t* in, const char16_t* end, char* out);

struct Kernel {
  const char* name;
  unsigned needs;
  KernelFunction encode;         // every unit
  KernelFunction encodeUpToNul;  // stops before the first NUL unit
};

// Each kernel, defined in its own file.
extern const Kernel kReference;
#if defined(__x86_64__) || defined(__i386__)
#define PELORIN_UTF_SIMD 1
extern const Kernel kSse2Kernel;
extern const Kernel kSsse3Kernel;
#endif

// Every kernel, the quickest first.
extern const Kernel* const kKernels[];
extern const size_t kKernelCount;

// The extensions of CPUID leaf 1's EDX and ECX (SSE2 is EDX bit 26, SSSE3
// ECX bit 9).
unsigned FeaturesOf(unsigned edx, unsigned ecx);

// The extensions this processor has (asked with CPUID each time).
unsigned ProcessorFeatures();

// Whether a processor with `features` can run `kernel`: all its needs are
// among them.
inline bool CanRun(const Kernel& kernel, unsigned features) {
  return (kernel.needs & ~features) == 0;
}

// The first of kKernels that a processor with `features` can run.
const Kernel& ChooseKernel(unsigned features);

// ChooseKernel(ProcessorFeatures()), asked once.
const Kernel& ChosenKernel();

// `wide` encoded with `kernel` as far as it goes and the reference after it,
// stopping at the first NUL unit when `stopAtNul`. Sets `units` to the
// units encoded and returns the bytes written.
size_t Encode(const Kernel& kernel, std::u16string_view wide, char* out, bool stopAtNul,
              size_t& units);

}  // namespace pelorin::utf_encoder
