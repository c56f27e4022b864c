/*
 * Turns CPUID bits into feature flags, picks the first table entry whose needs they cover, and
 * keeps that choice in a static pointer for later calls. Encode runs the kernel it is given, then
 * the reference over whatever is left, so a kernel may stop early without losing text.
 */
#include "text/utf_encoder.h"

#if defined(PELORIN_UTF_SIMD)
#include <cpuid.h>
#endif

namespace pelorin::utf_encoder {

const Kernel kReference = {"reference", 0, utf_bytes::EncodeUnitByUnit<false>,
                           utf_bytes::EncodeUnitByUnit<true>};

// The reference needs no extension, so it ends the search: an entry placed after it would never be
// chosen.
const Kernel* const kKernels[] = {
#if defined(PELORIN_UTF_SIMD)
    &kSsse3Kernel,
    &kSse2Kernel,
#endif
    &kReference,
};
const size_t kKernelCount = sizeof kKernels / sizeof kKernels[0];

unsigned FeaturesOf(unsigned edx, unsigned ecx) {
  unsigned features = 0;
  if ((edx & (1u << 26)) != 0) features |= kSse2;
  if ((ecx & (1u << 9)) != 0) features |= kSsse3;
  return features;
}

unsigned ProcessorFeatures() {
#if defined(PELORIN_UTF_SIMD)
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  // Where CPUID has no leaf 1 this fails, and the 0 below leaves only kernels without needs.
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return FeaturesOf(edx, ecx);
#endif
  return 0;
}

const Kernel& ChooseKernel(unsigned features) {
  for (const Kernel* kernel : kKernels) {
    if (CanRun(*kernel, features)) return *kernel;
  }
  return kReference;
}

// Two threads asking at once both choose the same kernel; a plain pointer
// (no guarded static) keeps the runtime's guard functions out of the DLL.
const Kernel& ChosenKernel() {
  static const Kernel* chosen = nullptr;
  const Kernel* kernel = __atomic_load_n(&chosen, __ATOMIC_ACQUIRE);
  if (kernel == nullptr) {
    kernel = &ChooseKernel(ProcessorFeatures());
    __atomic_store_n(&chosen, kernel, __ATOMIC_RELEASE);
  }
  return *kernel;
}

size_t Encode(const Kernel& kernel, std::u16string_view wide, char* out, bool stopAtNul,
              size_t& units) {
  const char16_t* const end = wide.data() + wide.size();
  RunEnd run = (stopAtNul ? kernel.encodeUpToNul : kernel.encode)(wide.data(), end, out);
  // Resumes at both stop points; if the kernel already reached the end or the NUL, this writes
  // nothing.
  run = stopAtNul ? utf_bytes::EncodeUnitByUnit<true>(run.in, end, run.out)
                  : utf_bytes::EncodeUnitByUnit<false>(run.in, end, run.out);
  units = static_cast<size_t>(run.in - wide.data());
  return static_cast<size_t>(run.out - out);
}

}  // namespace pelorin::utf_encoder
