// The encoder's SSSE3 kernel (text/utf_encoder.h): steps of eight units of
// mixed widths closed up with one or two shuffles from a table, runs of one
// width through the SSE2 runs (text/utf_sse2.h).
#include "text/utf_encoder.h"

#if defined(PELORIN_UTF_SIMD)

#include <tmmintrin.h>

#include "text/utf_sse2.h"

// Compiled for SSSE3 alone, which the processor is asked for, and (on
// 32-bit targets) realigning the stack as the SSE2 kernel does.
#if defined(__SSSE3__)
#define PELORIN_SSSE3_KERNEL
#define PELORIN_SSSE3_STEP inline
#elif defined(__x86_64__)
#define PELORIN_SSSE3_KERNEL __attribute__((target("ssse3")))
#define PELORIN_SSSE3_STEP inline __attribute__((target("ssse3"), always_inline))
#else
#define PELORIN_SSSE3_KERNEL __attribute__((target("ssse3"), force_align_arg_pointer))
#define PELORIN_SSSE3_STEP inline __attribute__((target("ssse3"), always_inline))
#endif

namespace pelorin::utf_encoder {
namespace {

using namespace utf_sse2;

// Shuffles that close up lanes holding forms of one to three bytes: for
// each index (which says how many bytes each lane's form takes), the byte
// order that takes those bytes of every lane in turn, -1 (0x80) making a
// zero past them, and how many bytes that is.
struct Shuffles {
  int8_t order[256][16];
  uint8_t length[256];
};

constexpr Shuffles MakeShuffles(int lanes, int laneBytes, int (*bytesOf)(int index, int lane)) {
  Shuffles table{};
  for (int index = 0; index < 256; ++index) {
    int n = 0;
    for (int lane = 0; lane < lanes; ++lane) {
      for (int b = 0; b < bytesOf(index, lane); ++b) {
        table.order[index][n++] = static_cast<int8_t>(laneBytes * lane + b);
      }
    }
    table.length[index] = static_cast<uint8_t>(n);
    while (n < 16) table.order[index][n++] = -1;
  }
  return table;
}

// Eight 16-bit lanes of one-byte and two-byte units, bit i of the index set
// where lane i takes two.
constexpr int BytesOfMixedLane(int index, int lane) { return 1 + ((index >> lane) & 1); }
inline constexpr Shuffles kMixedShuffles = MakeShuffles(8, 2, BytesOfMixedLane);

// Four 32-bit lanes of one-, two- and three-byte forms, two bits of the
// index a lane: 00 one byte, 01 two, 11 three.
constexpr int BytesOfWideLane(int index, int lane) {
  const int code = (index >> (2 * lane)) & 3;
  return code == 0 ? 1 : code == 1 ? 2 : 3;
}
inline constexpr Shuffles kWideShuffles = MakeShuffles(4, 4, BytesOfWideLane);

// Eight units below 0x800: each lane becomes its one or two bytes in place
// (a two-byte unit as in TwoByteRun, ASCII with an empty high byte), and
// one shuffle closes them up. Stores 16 bytes; returns how many are its own,
// 8 to 16.
PELORIN_SSSE3_STEP size_t PutBelow800(__m128i u, char* out) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i twoByte = _mm_cmpgt_epi16(u, PELORIN_SSE2_LANES(0x007F));
  const __m128i bytes =
      _mm_or_si128(_mm_and_si128(twoByte, TwoByteForms(u)), _mm_andnot_si128(twoByte, u));
  const int mask = _mm_movemask_epi8(_mm_packs_epi16(twoByte, zero)) & 0xFF;
  const __m128i order =
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(kMixedShuffles.order[mask]));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(bytes, order));
  return kMixedShuffles.length[mask];
}

// One half's four lanes closed up. Stores 16 bytes; returns how many are
// its own, 4 to 12.
PELORIN_SSSE3_STEP size_t PutHalf(__m128i lanes, int index, char* out) {
  const __m128i order =
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(kWideShuffles.order[index]));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(lanes, order));
  return kWideShuffles.length[index];
}

// The number of bits set in the low 16 bits of `bits`.
inline int CountBits16(unsigned bits) {
  bits &= 0xFFFF;
  bits -= (bits >> 1) & 0x5555;
  bits = (bits & 0x3333) + ((bits >> 2) & 0x3333);
  bits = (bits + (bits >> 4)) & 0x0F0F;
  return static_cast<int>((bits + (bits >> 8)) & 0x1F);
}

// Steps of eight units of mixed widths while 24 are in view. A step without
// a surrogate is put whole: all below 0x800 in one shuffle (PutBelow800),
// otherwise each half in one (PutHalf). A step with one puts the units
// before the first surrogate the same way, storing only the half or halves
// they are in and keeping only their bytes, then that surrogate (with the
// low one after it when it is a high one) as a pair's four bytes or a lone
// one's three. Stops before a step of pairs alone, for PairsRun, and before
// a step the text does not have the 24 units for.
//
// Every step stores at most 12 bytes past its own (16 stored, at least 4 of
// them its own, in the last half or shuffle it stores) and takes at most 8
// units, so at least 16 more follow, each of which makes a byte or more
// over those; with kStopAtNul none of those 16 may be NUL, or the text would
// end before they are written: it stops before a step with a NUL among the
// 24.
//
// Out of line, compiled as the kernel's entry is: the loop that calls it
// (RunsThenMixedSteps) is compiled for SSE2, and nothing compiled for
// SSSE3 can be inlined into it.
template <bool kStopAtNul>
PELORIN_SSSE3_KERNEL RunEnd MixedSteps(const char16_t* in, const char16_t* end, char* out) {
  const __m128i zero = _mm_setzero_si128();
  while (static_cast<size_t>(end - in) >= 3 * kStep) {
    const __m128i u = LoadStep(in);
    if (kStopAtNul) {
      const __m128i nul = _mm_or_si128(
          _mm_cmpeq_epi16(u, zero), _mm_or_si128(_mm_cmpeq_epi16(LoadStep(in + kStep), zero),
                                                 _mm_cmpeq_epi16(LoadStep(in + 2 * kStep), zero)));
      if (_mm_movemask_epi8(nul) != 0) break;
    }
    const __m128i top = _mm_and_si128(u, PELORIN_SSE2_LANES(0xF800));
    const int surrogates = _mm_movemask_epi8(_mm_cmpeq_epi16(top, PELORIN_SSE2_LANES(0xD800)));
    if (surrogates == 0) {
      if (_mm_movemask_epi8(_mm_cmpeq_epi16(top, zero)) == 0xFFFF) {
        out += PutBelow800(u, out);
      } else {
        const WideForms forms = MakeWideForms(u);
        const size_t lowLength = PutHalf(forms.low, forms.lowIndex, out);
        out += lowLength + PutHalf(forms.high, forms.highIndex, out + lowLength);
      }
      in += kStep;
      continue;
    }
    const int before = __builtin_ctz(static_cast<unsigned>(surrogates)) / 2;
    if (before == 0 && IsPairsStep(u)) break;
    if (before > 0) {
      const WideForms forms = MakeWideForms(u);
      const size_t lowLength = PutHalf(forms.low, forms.lowIndex, out);
      if (before > 4) PutHalf(forms.high, forms.highIndex, out + lowLength);
      // Each lane's two index bits count the bytes its form takes beyond one.
      const unsigned extra = static_cast<unsigned>(forms.lowIndex | (forms.highIndex << 8));
      out += before + CountBits16(extra & ((1u << (2 * before)) - 1));
      in += before;
    }
    const RunEnd unit = utf_bytes::PutUnit(in, end, out);
    in = unit.in;
    out = unit.out;
  }
  return {in, out};
}

template <bool kStopAtNul>
PELORIN_SSSE3_KERNEL RunEnd EncodeSsse3(const char16_t* in, const char16_t* end, char* out) {
  return RunsThenMixedSteps<kStopAtNul, MixedSteps<kStopAtNul>>(in, end, out);
}

}  // namespace

const Kernel kSsse3Kernel = {"SSSE3", kSse2 | kSsse3, EncodeSsse3<false>, EncodeSsse3<true>};

}  // namespace pelorin::utf_encoder

#endif
