// The encoder's SSE2 kernel (text/utf_encoder.h): runs of one width through
// the SSE2 runs (text/utf_sse2.h), other steps of eight units without a
// surrogate spread to a lane each and stored lane by lane, and other steps
// with a surrogate a unit at a time.
#include "text/utf_encoder.h"

#if defined(PELORIN_UTF_SIMD)

#include "text/utf_sse2.h"

namespace pelorin::utf_encoder {
namespace {

using namespace utf_sse2;

// Eight units' forms (MakeWideForms) stored a lane at a time, four bytes
// each, each store moving on by its lane's length: at most three bytes are
// written past the step's own.
PELORIN_SSE2_STEP char* PutWideLanes(const WideForms& forms, char* out) {
  uint32_t lanes[8];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), forms.low);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes + 4), forms.high);
  const unsigned extra = static_cast<unsigned>(forms.lowIndex | (forms.highIndex << 8));
  for (int i = 0; i < 8; ++i) {
    std::memcpy(out, &lanes[i], sizeof lanes[i]);
    out += 1 + ((extra >> (2 * i)) & 1) + ((extra >> (2 * i + 1)) & 1);
  }
  return out;
}

// Steps of eight units of mixed widths while sixteen are in view: a step
// without a surrogate is put by PutWideLanes, whose three bytes past its
// own the next eight units (with kStopAtNul, none of the sixteen a NUL)
// write over; a step with one a unit at a time. Stops before a step of
// pairs alone, for PairsRun, and before a step the text does not have the
// sixteen units for.
template <bool kStopAtNul>
PELORIN_SSE2_STEP RunEnd MixedSteps(const char16_t* in, const char16_t* end, char* out) {
  const __m128i zero = _mm_setzero_si128();
  while (static_cast<size_t>(end - in) >= 2 * kStep) {
    const __m128i u = LoadStep(in);
    if (kStopAtNul) {
      const __m128i nul = _mm_or_si128(_mm_cmpeq_epi16(u, zero),
                                       _mm_cmpeq_epi16(LoadStep(in + kStep), zero));
      if (_mm_movemask_epi8(nul) != 0) break;
    }
    const __m128i top = _mm_and_si128(u, PELORIN_SSE2_LANES(0xF800));
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(top, PELORIN_SSE2_LANES(0xD800))) == 0) {
      out = PutWideLanes(MakeWideForms(u), out);
      in += kStep;
      continue;
    }
    if (IsPairsStep(u)) break;
    // A pair the step's last unit begins is taken whole.
    for (const char16_t* const stepEnd = in + kStep; in < stepEnd;) {
      const RunEnd unit = utf_bytes::PutUnit(in, end, out);
      in = unit.in;
      out = unit.out;
    }
  }
  return {in, out};
}

template <bool kStopAtNul>
PELORIN_SSE2_KERNEL RunEnd EncodeSse2(const char16_t* in, const char16_t* end, char* out) {
  return RunsThenMixedSteps<kStopAtNul, MixedSteps<kStopAtNul>>(in, end, out);
}

}  // namespace

const Kernel kSse2Kernel = {"SSE2", kSse2, EncodeSse2<false>, EncodeSse2<true>};

}  // namespace pelorin::utf_encoder

#endif
