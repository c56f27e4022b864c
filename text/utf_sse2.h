// The SSE2 steps, and the loop over them, that the SSE2 and SSSE3 kernels
// share (text/utf_sse2.cpp, text/utf_ssse3.cpp; included by them only).
// Every 64-bit x86 processor has SSE2, so the 64-bit build compiles them as
// any other code; the 32-bit build compiles them for SSE2 alone, inlined
// into the kernels, whose entries realign their stacks
// (PELORIN_SSE2_KERNEL): a 32-bit host may call on a stack aligned to four
// bytes only, while the compiler takes the SSE values it keeps on the stack
// for aligned ones (it folds them into SSE instructions as operands, which
// fault on a misaligned address).
// tests/host/offset_stacks_test.cpp calls at every alignment.
//
// The runs (AsciiRun, TwoByteRun, ThreeByteRun, PairsRun) convert whole
// steps of one kind of unit, sixteen or eight units to a step, write
// exactly the bytes of the units they take, and stop before the first step
// that is not all of their kind (or, kStopAtNul, holds a NUL) or that the
// text does not have.
#pragma once

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "text/utf_bytes.h"

#if defined(__SSE2__)
#define PELORIN_SSE2_KERNEL
#define PELORIN_SSE2_STEP inline
#else
#define PELORIN_SSE2_KERNEL __attribute__((target("sse2"), force_align_arg_pointer))
#define PELORIN_SSE2_STEP inline __attribute__((target("sse2"), always_inline))
#endif

#define PELORIN_SSE2_LANES(value) _mm_set1_epi16(static_cast<short>(value))

namespace pelorin::utf_sse2 {

using utf_bytes::RunEnd;

constexpr size_t kAsciiStep = 16;
constexpr size_t kStep = 8;

PELORIN_SSE2_STEP __m128i LoadStep(const char16_t* in) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
}

template <bool kStopAtNul>
PELORIN_SSE2_STEP RunEnd AsciiRun(const char16_t* in, const char16_t* end, char* out) {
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
PELORIN_SSE2_STEP __m128i TwoByteForms(__m128i u) {
  const __m128i lead = _mm_and_si128(_mm_srli_epi16(u, 6), PELORIN_SSE2_LANES(0x001F));
  const __m128i trail = _mm_slli_epi16(_mm_and_si128(u, PELORIN_SSE2_LANES(0x003F)), 8);
  return _mm_or_si128(_mm_or_si128(lead, trail), PELORIN_SSE2_LANES(0x80C0));
}

// Units from 0x80 to 0x7FF: each lane becomes its two bytes in place.
PELORIN_SSE2_STEP RunEnd TwoByteRun(const char16_t* in, const char16_t* end, char* out) {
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
PELORIN_SSE2_STEP void StoreTwelve(__m128i lanes, char* out) {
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
PELORIN_SSE2_STEP RunEnd ThreeByteRun(const char16_t* in, const char16_t* end, char* out) {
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

// Whether the step is four pairs, each high surrogate first.
PELORIN_SSE2_STEP bool IsPairsStep(__m128i units) {
  const __m128i tops = _mm_and_si128(units, PELORIN_SSE2_LANES(0xFC00));
  return _mm_movemask_epi8(_mm_cmpeq_epi16(tops, _mm_set1_epi32(static_cast<int>(0xDC00D800u)))) ==
         0xFFFF;
}

// Pairs, high surrogate first: each 32-bit lane holds one pair and becomes
// its character's four bytes. The character less 0x10000 is the high unit's
// ten bits and the low one's; with 0x40 added to the high unit's ten (the
// 0x10000), each byte's bits shift straight to their place.
PELORIN_SSE2_STEP RunEnd PairsRun(const char16_t* in, const char16_t* end, char* out) {
  const __m128i tenBits = _mm_set1_epi32(0x3FF);
  const __m128i sixBits = _mm_set1_epi32(0x3F);
  while (static_cast<size_t>(end - in) >= kStep) {
    const __m128i units = LoadStep(in);
    if (!IsPairsStep(units)) break;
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

// Eight units' forms of one to three bytes: each lane's first, second and
// third byte of the form it takes, made in three vectors and paired into
// 32-bit lanes, four to a half; and each half's two bits a lane, 0x80 on
// and 0x800 on, which count the bytes the lane's form takes beyond one. A
// surrogate lane is given a three-byte form, which only a lone surrogate
// keeps.
struct WideForms {
  __m128i low;
  __m128i high;
  int lowIndex;
  int highIndex;
};

PELORIN_SSE2_STEP WideForms MakeWideForms(__m128i u) {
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

// A kernel's outer loop: the runs of one width for as long as each goes,
// then the kernel's mixed steps, again and again while any of them takes
// anything. A text of one script stays in its run, and prose in the mixed
// steps, which leave it only for a step of pairs.
template <bool kStopAtNul, RunEnd (*kMixedSteps)(const char16_t*, const char16_t*, char*)>
PELORIN_SSE2_STEP RunEnd RunsThenMixedSteps(const char16_t* in, const char16_t* end, char* out) {
  RunEnd run = {in, out};
  for (;;) {
    const char16_t* const start = run.in;
    run = AsciiRun<kStopAtNul>(run.in, end, run.out);
    run = TwoByteRun(run.in, end, run.out);
    run = ThreeByteRun(run.in, end, run.out);
    run = PairsRun(run.in, end, run.out);
    run = kMixedSteps(run.in, end, run.out);
    if (run.in == start) return run;
  }
}

}  // namespace pelorin::utf_sse2
