// The encoder's long runs through SSE2 and SSSE3, used where the processor
// has them. Included by text/utf.cpp only.
//
// Every 64-bit x86 processor has SSE2, so the 64-bit build compiles the SSE2
// functions inline. The processor is asked once whether it has SSSE3, and
// on 32-bit targets whether it has SSE2 (without, the 32-bit DLL runs as
// before); a function for an extension the build does not assume is compiled
// for it alone, out of line, and realigns its stack: a 32-bit host may call
// on a stack aligned to four bytes only, while the compiler takes the SSE
// values it keeps on the stack for aligned ones (it folds them into SSE
// instructions as operands, which fault on a misaligned address).
// tests/host/offset_stacks_test.cpp calls at every alignment.
//
// EncodeAscii, EncodeTwoByte, EncodeThreeByte and EncodePairs convert whole
// steps of one kind of unit, sixteen or eight units to a step, write exactly
// the bytes of the units they take, and stop before the first step that is
// not all of their kind (or, kStopAtNul, holds a NUL) or that the text does
// not have. EncodeMixed takes every kind; see there.
#pragma once

#include "text/utf_bytes.h"

#if defined(__x86_64__) || defined(__i386__)
#define PELORIN_UTF_SIMD 1

#include <cpuid.h>
#include <emmintrin.h>
#include <tmmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace pelorin::utf_simd {

using utf_bytes::RunEnd;

#if defined(__SSE2__)
#define PELORIN_SSE2_FUNCTION inline
#define PELORIN_SSE2_HELPER inline
#else
#define PELORIN_SSE2_FUNCTION \
  inline __attribute__((target("sse2"), noinline, force_align_arg_pointer))
// Called only from the SIMD functions here, inlined into them.
#define PELORIN_SSE2_HELPER inline __attribute__((target("sse2"), always_inline))
#endif

// What the processor has: 0 not yet asked, else kAsked and the extensions.
constexpr int kAsked = 1;
constexpr int kSse2 = 2;
constexpr int kSsse3 = 4;
inline int state = 0;

// The extensions of kSse2 and kSsse3 there are (and are to be used).
inline int Extensions() {
  int known = __atomic_load_n(&state, __ATOMIC_RELAXED);
  if (known == 0) {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    known = kAsked;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx)) {
      if ((edx & bit_SSE2) != 0) known |= kSse2;
      if ((edx & bit_SSE2) != 0 && (ecx & bit_SSSE3) != 0) known |= kSsse3;
    }
    __atomic_store_n(&state, known, __ATOMIC_RELAXED);
  }
  return known;
}

constexpr size_t kAsciiStep = 16;
constexpr size_t kStep = 8;

#define PELORIN_SSE2_LANES(value) _mm_set1_epi16(static_cast<short>(value))

template <bool kStopAtNul>
PELORIN_SSE2_FUNCTION RunEnd EncodeAscii(const char16_t* in, const char16_t* end, char* out) {
  const __m128i zero = _mm_setzero_si128();
  while (static_cast<size_t>(end - in) >= kAsciiStep) {
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 8));
    __m128i refused = _mm_and_si128(_mm_or_si128(low, high), PELORIN_SSE2_LANES(0xFF80));
    if (kStopAtNul) {
      // Units below 0x80 are not negative, so the lesser of two is 0 only
      // where one of them is.
      refused = _mm_or_si128(refused, _mm_cmpeq_epi16(_mm_min_epi16(low, high), zero));
    }
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(refused, zero)) != 0xFFFF) break;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(low, high));
    in += kAsciiStep;
    out += kAsciiStep;
  }
  return {in, out};
}

// Each lane's two-byte form in place, the lead (0xC0 and the top five bits)
// in the low byte: right for the lanes from 0x80 to 0x7FF.
PELORIN_SSE2_HELPER __m128i TwoByteForms(__m128i u) {
  const __m128i lead = _mm_and_si128(_mm_srli_epi16(u, 6), PELORIN_SSE2_LANES(0x001F));
  const __m128i trail = _mm_slli_epi16(_mm_and_si128(u, PELORIN_SSE2_LANES(0x003F)), 8);
  return _mm_or_si128(_mm_or_si128(lead, trail), PELORIN_SSE2_LANES(0x80C0));
}

// Units from 0x80 to 0x7FF: each lane becomes its two bytes in place.
PELORIN_SSE2_FUNCTION RunEnd EncodeTwoByte(const char16_t* in, const char16_t* end, char* out) {
  const __m128i zero = _mm_setzero_si128();
  while (static_cast<size_t>(end - in) >= kStep) {
    const __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    const __m128i below800 = _mm_cmpeq_epi16(_mm_and_si128(u, PELORIN_SSE2_LANES(0xF800)), zero);
    const __m128i ascii = _mm_cmpeq_epi16(_mm_and_si128(u, PELORIN_SSE2_LANES(0xFF80)), zero);
    if (_mm_movemask_epi8(_mm_andnot_si128(ascii, below800)) != 0xFFFF) break;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), TwoByteForms(u));
    in += kStep;
    out += 2 * kStep;
  }
  return {in, out};
}

// Four 32-bit lanes of three bytes and an empty one, closed up into their
// twelve bytes: within each half, the upper lane's bytes move down over the
// empty byte; then the upper half's six down to the lower half's. Stored in
// an eight-byte and a four-byte write, so nothing past the twelve is written.
PELORIN_SSE2_HELPER void StoreTwelve(__m128i lanes, char* out) {
  const __m128i lowLane = _mm_set_epi32(0, 0x00FFFFFF, 0, 0x00FFFFFF);
  const __m128i highLane = _mm_set_epi32(0x0000FFFF, static_cast<int>(0xFF000000u), 0x0000FFFF,
                                         static_cast<int>(0xFF000000u));
  const __m128i halves = _mm_or_si128(_mm_and_si128(lanes, lowLane),
                                      _mm_and_si128(_mm_srli_epi64(lanes, 8), highLane));
  const __m128i twelve = _mm_or_si128(
      _mm_move_epi64(halves), _mm_slli_si128(_mm_unpackhi_epi64(halves, _mm_setzero_si128()), 6));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), twelve);
  const uint32_t last = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(twelve, 8)));
  std::memcpy(out + 8, &last, sizeof last);
}

// Units from 0x800 on that are not surrogates: each lane's three bytes are
// made in three vectors, paired into 32-bit lanes and closed up.
PELORIN_SSE2_FUNCTION RunEnd EncodeThreeByte(const char16_t* in, const char16_t* end, char* out) {
  const __m128i zero = _mm_setzero_si128();
  while (static_cast<size_t>(end - in) >= kStep) {
    const __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    const __m128i top = _mm_and_si128(u, PELORIN_SSE2_LANES(0xF800));
    const __m128i refused = _mm_or_si128(_mm_cmpeq_epi16(top, zero),
                                         _mm_cmpeq_epi16(top, PELORIN_SSE2_LANES(0xD800)));
    if (_mm_movemask_epi8(refused) != 0) break;
    const __m128i first = _mm_or_si128(_mm_srli_epi16(u, 12), PELORIN_SSE2_LANES(0x00E0));
    const __m128i second = _mm_or_si128(
        _mm_and_si128(_mm_slli_epi16(u, 2), PELORIN_SSE2_LANES(0x3F00)), PELORIN_SSE2_LANES(0x8000));
    const __m128i third = _mm_or_si128(_mm_and_si128(u, PELORIN_SSE2_LANES(0x003F)),
                                       PELORIN_SSE2_LANES(0x0080));
    const __m128i firstTwo = _mm_or_si128(first, second);
    StoreTwelve(_mm_unpacklo_epi16(firstTwo, third), out);
    StoreTwelve(_mm_unpackhi_epi16(firstTwo, third), out + 12);
    in += kStep;
    out += 3 * kStep;
  }
  return {in, out};
}

// Pairs, high surrogate first: each 32-bit lane holds one pair and becomes
// its character's four bytes. The character less 0x10000 is the high unit's
// ten bits and the low one's; with 0x40 added to the high unit's ten (the
// 0x10000), each byte's bits shift straight to their place.
PELORIN_SSE2_FUNCTION RunEnd EncodePairs(const char16_t* in, const char16_t* end, char* out) {
  const __m128i pairTops = _mm_set1_epi32(static_cast<int>(0xDC00D800u));
  const __m128i tenBits = _mm_set1_epi32(0x3FF);
  const __m128i sixBits = _mm_set1_epi32(0x3F);
  while (static_cast<size_t>(end - in) >= kStep) {
    const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    const __m128i tops = _mm_and_si128(units, PELORIN_SSE2_LANES(0xFC00));
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(tops, pairTops)) != 0xFFFF) break;
    const __m128i high = _mm_add_epi32(_mm_and_si128(units, tenBits), _mm_set1_epi32(0x40));
    const __m128i low = _mm_and_si128(_mm_srli_epi32(units, 16), tenBits);
    const __m128i byte0 = _mm_srli_epi32(high, 8);
    const __m128i byte1 = _mm_and_si128(_mm_srli_epi32(high, 2), sixBits);
    const __m128i byte2 = _mm_or_si128(_mm_slli_epi32(_mm_and_si128(high, _mm_set1_epi32(3)), 4),
                                       _mm_srli_epi32(low, 6));
    const __m128i byte3 = _mm_and_si128(low, sixBits);
    const __m128i bytes = _mm_or_si128(
        _mm_or_si128(byte0, _mm_slli_epi32(byte1, 8)),
        _mm_or_si128(_mm_slli_epi32(byte2, 16), _mm_slli_epi32(byte3, 24)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                     _mm_or_si128(bytes, _mm_set1_epi32(static_cast<int>(0x808080F0u))));
    in += kStep;
    out += 2 * kStep;
  }
  return {in, out};
}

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

#if defined(__SSSE3__)
#define PELORIN_SSSE3_FUNCTION inline
#define PELORIN_SSSE3_HELPER inline
#else
#define PELORIN_SSSE3_FUNCTION \
  inline __attribute__((target("ssse3"), noinline, force_align_arg_pointer))
#define PELORIN_SSSE3_HELPER inline __attribute__((target("ssse3"), always_inline))
#endif

// Eight units below 0x800: each lane becomes its one or two bytes in place
// (a two-byte unit as in EncodeTwoByte, ASCII with an empty high byte), and
// one shuffle closes them up. Stores 16 bytes; returns how many are its own,
// 8 to 16.
PELORIN_SSSE3_HELPER size_t PutBelow800(__m128i u, char* out) {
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

// Eight units' forms of one to three bytes: each lane's first, second and
// third byte of the form it takes, made in three vectors and paired into
// 32-bit lanes, four to a half; and each half's index into kWideShuffles.
// A surrogate lane is given a three-byte form, which only a lone surrogate
// keeps.
struct WideForms {
  __m128i low;
  __m128i high;
  int lowIndex;
  int highIndex;
};

PELORIN_SSSE3_HELPER WideForms MakeWideForms(__m128i u) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i ascii = _mm_cmpeq_epi16(_mm_and_si128(u, PELORIN_SSE2_LANES(0xFF80)), zero);
  const __m128i below800 = _mm_cmpeq_epi16(_mm_and_si128(u, PELORIN_SSE2_LANES(0xF800)), zero);
  const __m128i six = PELORIN_SSE2_LANES(0x003F);
  const __m128i last = _mm_or_si128(_mm_and_si128(u, six), PELORIN_SSE2_LANES(0x0080));
  const __m128i middle =
      _mm_or_si128(_mm_and_si128(_mm_srli_epi16(u, 6), six), PELORIN_SSE2_LANES(0x0080));
  const __m128i leadOfTwo = _mm_or_si128(_mm_srli_epi16(u, 6), PELORIN_SSE2_LANES(0x00C0));
  const __m128i leadOfThree = _mm_or_si128(_mm_srli_epi16(u, 12), PELORIN_SSE2_LANES(0x00E0));
  // First byte: the unit, the lead of two, or the lead of three.
  const __m128i first = _mm_or_si128(
      _mm_and_si128(ascii, u),
      _mm_andnot_si128(ascii, _mm_or_si128(_mm_and_si128(below800, leadOfTwo),
                                           _mm_andnot_si128(below800, leadOfThree))));
  // Second byte: the last of two, or the middle of three; third: the last.
  const __m128i second = _mm_or_si128(_mm_and_si128(below800, last),
                                      _mm_andnot_si128(below800, middle));
  const __m128i firstTwo = _mm_or_si128(first, _mm_slli_epi16(second, 8));
  // Two bits a lane, as the shuffle index has them: 0x80 on, 0x800 on.
  const int longer = ~_mm_movemask_epi8(ascii);
  const int three = ~_mm_movemask_epi8(below800);
  return {_mm_unpacklo_epi16(firstTwo, last), _mm_unpackhi_epi16(firstTwo, last),
          (longer & 0x55) | (three & 0xAA), ((longer >> 8) & 0x55) | ((three >> 8) & 0xAA)};
}

// One half's four lanes closed up. Stores 16 bytes; returns how many are
// its own, 4 to 12.
PELORIN_SSSE3_HELPER size_t PutHalf(__m128i lanes, int index, char* out) {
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

// Units of one, two and three bytes and pairs mixed, eight to a step, ASCII
// among them (the loop does not stop for a run of it). A step with no
// surrogate is put whole: all below 0x800 in one shuffle (PutBelow800),
// otherwise each half in one (PutHalf). A step with one puts the units
// before the first surrogate the same way, storing only the half or halves
// they are in and keeping only their bytes, then that surrogate (with the
// low one after it when it is a high one) as a pair's four bytes or a lone
// one's three; a step that starts with a surrogate stops the loop, for
// EncodePairs and the unit-by-unit code.
//
// Every step stores at most 12 bytes past its own (16 stored, at least 4 of
// them its own, in the last half or shuffle it stores) and takes at most 8
// units. It is taken only while 24 units are in view, so at least 16 more
// follow, each of which makes a byte or more over those; with kStopAtNul
// none of those 16 may be NUL, or the text would end before they are
// written. Stops before a step that does not have them.
template <bool kStopAtNul>
PELORIN_SSSE3_FUNCTION RunEnd EncodeMixed(const char16_t* in, const char16_t* end, char* out) {
  const __m128i zero = _mm_setzero_si128();
  while (static_cast<size_t>(end - in) >= 3 * kStep) {
    const __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    if (kStopAtNul) {
      const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + kStep));
      const __m128i after = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * kStep));
      const __m128i nul = _mm_or_si128(
          _mm_cmpeq_epi16(u, zero),
          _mm_or_si128(_mm_cmpeq_epi16(next, zero), _mm_cmpeq_epi16(after, zero)));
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
    if (before == 0) break;
    const WideForms forms = MakeWideForms(u);
    const size_t lowLength = PutHalf(forms.low, forms.lowIndex, out);
    if (before > 4) PutHalf(forms.high, forms.highIndex, out + lowLength);
    // Each lane's two index bits count the bytes its form takes beyond one.
    const unsigned extra = static_cast<unsigned>(forms.lowIndex | (forms.highIndex << 8));
    out += before + CountBits16(extra & ((1u << (2 * before)) - 1));
    in += before;
    const uint32_t unit = in[0];
    const uint32_t low = in[1];
    if (unit <= 0xDBFF && (low & 0xFC00) == 0xDC00) {
      out = utf_bytes::PutFour(utf_bytes::PairValue(unit, low), out);
      in += 2;
    } else {
      out = utf_bytes::PutThree(unit, out);  // a lone surrogate
      in += 1;
    }
  }
  return {in, out};
}

#undef PELORIN_SSE2_LANES

}  // namespace pelorin::utf_simd

#endif
