#include "text/utf.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "text/word_scan.h"

#include "text/utf_bytes.h"
#include "text/utf_simd.h"

namespace pelorin {
namespace {

// What a lead byte says: the length of its sequence (0 when the byte cannot
// begin one), the value bits it carries, and the least value a sequence of
// that length may carry. A smaller value is overlong, a longer form of a
// character than it needs: refused, so that no byte-level check of a host
// (for a bar, a dot, a slash or a NUL) can be passed by writing the
// character the long way.
struct Lead {
  int length;
  uint32_t bits;
  uint32_t least;
};

Lead ClassifyLead(unsigned char byte) {
  if (byte <= 0x7F) return {1, byte, 0};
  if (byte <= 0xC1) return {0, 0, 0};  // continuation bytes; C0 and C1 only begin overlong forms
  if (byte <= 0xDF) return {2, byte & 0x1Fu, 0x80};
  if (byte <= 0xEF) return {3, byte & 0x0Fu, 0x800};
  if (byte <= 0xF7) return {4, byte & 0x07u, 0x10000};
  return {0, 0, 0};  // F8 to FF: five- and six-byte forms, every one overlong or too large
}

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

constexpr uint32_t kLastCodePoint = 0x10FFFF;
constexpr uint32_t kFirstSupplementary = 0x10000;

bool IsHighSurrogate(uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Whether the unit at `in` (the one after a high surrogate) completes a pair.
bool CompletesPair(const char16_t* in, const char16_t* end) {
  return in != end && IsLowSurrogate(*in);
}

// Both directions take their text in machine words (uintptr_t: two units or
// four bytes to a word on 32-bit targets, twice that on 64-bit ones): one
// test says whether a whole word is of one kind, and a few shifts and masks
// convert it. Unaligned reads and writes go through memcpy, which the
// compiler turns into plain moves.
using utf_bytes::PairValue;
using utf_bytes::PutFour;
using utf_bytes::PutThree;
using utf_bytes::PutTwo;
using utf_bytes::RunEnd;
using word_scan::Bytes;
using word_scan::Word;

// `lane` in every 16-bit lane of a word.
constexpr Word Lanes(uint16_t lane) { return static_cast<Word>(0x0001000100010001ull * lane); }

// The conversions below put the first unit or byte lowest in a word.
#if defined(__BYTE_ORDER__)
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "words are little-endian");
#endif

// Whether every lane of `w` is nonzero. Exact: no lane's sum carries into
// the next one.
inline bool AllLanesNonzero(Word w) {
  return ((w | ((w & Lanes(0x7FFF)) + Lanes(0x7FFF))) & Lanes(0x8000)) == Lanes(0x8000);
}

template <typename T>
T Load(const void* in) {
  T value;
  std::memcpy(&value, in, sizeof value);
  return value;
}

// Eight bytes, each below 0x80, as eight units; false (nothing written) when
// one of them is 0x80 or above.
inline bool DecodeAsciiBlock(const unsigned char* in, char16_t* out) {
  const uint32_t low = Load<uint32_t>(in);
  const uint32_t high = Load<uint32_t>(in + 4);
  if (((low | high) & 0x80808080u) != 0) return false;
  // Each half's four bytes spread to four 16-bit lanes.
  const uint32_t halves[2] = {low, high};
  for (uint32_t bytes : halves) {
    const uint32_t units[2] = {(bytes & 0xFF) | ((bytes & 0xFF00) << 8),
                               ((bytes >> 16) & 0xFF) | ((bytes >> 8) & 0xFF0000)};
    std::memcpy(out, units, sizeof units);
    out += 4;
  }
  return true;
}

// A word of two-byte sequences, each a lead C2 to DF (C0 and C1 begin only
// overlong forms) and a continuation byte: each 16-bit lane is one sequence,
// and becomes its unit in place.
inline bool AllTwoByteSequences(Word w) {
  return (w & Lanes(0xC0E0)) == Lanes(0x80C0) && AllLanesNonzero(w & Lanes(0x001E));
}

inline char16_t* PutTwoByteSequences(Word w, char16_t* out) {
  const Word units = ((w & Lanes(0x001F)) << 6) | ((w >> 8) & Lanes(0x003F));
  std::memcpy(out, &units, sizeof units);
  return out + sizeof units / sizeof(char16_t);
}

// The value of a three-byte sequence in the first three of four bytes, or
// 0 when they are none (0 is never the value of one: it would be overlong).
inline uint32_t ThreeByteValue(uint32_t bytes) {
  if ((bytes & 0x00C0C0F0) != 0x008080E0) return 0;
  const uint32_t value = ((bytes & 0x0F) << 12) | ((bytes & 0x3F00) >> 2) | ((bytes >> 16) & 0x3F);
  return value >= 0x800 ? value : 0;
}

// The value of a four-byte sequence, or 0 when the bytes are none.
inline uint32_t FourByteValue(uint32_t bytes) {
  if ((bytes & 0xC0C0C0F8) != 0x808080F0) return 0;
  const uint32_t value = ((bytes & 0x07) << 18) | ((bytes & 0x3F00) << 4) |
                         ((bytes >> 10) & 0xFC0) | ((bytes >> 24) & 0x3F);
  return value >= kFirstSupplementary && value <= kLastCodePoint ? value : 0;
}

// A pair keeps the character whole for COM.
inline char16_t* PutPair(uint32_t value, char16_t* out) {
  const uint32_t offset = value - kFirstSupplementary;
  out[0] = static_cast<char16_t>(0xD800 + (offset >> 10));
  out[1] = static_cast<char16_t>(0xDC00 + (offset & 0x3FF));
  return out + 2;
}

}  // namespace

// No value takes more units than it took bytes, so `out` never needs more
// than narrow.size() units.
//
// Runs of ASCII go eight bytes at a time, runs of two-byte sequences a word
// at a time, three- and four-byte sequences one at a time without the lead
// table; whatever these quick tests do not take (an error among it) goes to
// the sequence-by-sequence decoding, which alone decides what fails.
bool Utf8ToWide(std::string_view narrow, char16_t* out, size_t& count) {
  const auto* in = reinterpret_cast<const unsigned char*>(narrow.data());
  const auto* const end = in + narrow.size();
  char16_t* const first = out;
  while (in != end) {
    while (end - in >= 8 && DecodeAsciiBlock(in, out)) {
      in += 8;
      out += 8;
    }
    while (in != end && *in <= 0x7F) *out++ = *in++;
    while (in != end && *in > 0x7F) {
      while (static_cast<size_t>(end - in) >= sizeof(Word) &&
             AllTwoByteSequences(Load<Word>(in))) {
        out = PutTwoByteSequences(Load<Word>(in), out);
        in += sizeof(Word);
      }
      uint32_t value;
      while (end - in >= 4 && (value = ThreeByteValue(Load<uint32_t>(in))) != 0) {
        *out++ = static_cast<char16_t>(value);
        in += 3;
      }
      while (end - in >= 4 && (value = FourByteValue(Load<uint32_t>(in))) != 0) {
        out = PutPair(value, out);
        in += 4;
      }
      if (in == end || *in <= 0x7F) break;
      const Lead lead = ClassifyLead(*in);
      if (lead.length == 0) return false;
      if (end - in < lead.length) return false;
      value = lead.bits;
      for (int i = 1; i < lead.length; ++i) {
        if (!IsContinuation(in[i])) return false;
        value = (value << 6) | (in[i] & 0x3Fu);
      }
      // Four bytes carry 21 value bits, so `value` never wrapped.
      if (value < lead.least || value > kLastCodePoint) return false;
      if (value < kFirstSupplementary) {
        *out++ = static_cast<char16_t>(value);
      } else {
        out = PutPair(value, out);
      }
      in += lead.length;
    }
  }
  count = static_cast<size_t>(out - first);
  return true;
}

namespace {

// The sum of the bytes of `w`.
inline size_t SumOfBytes(Word w) {
  size_t sum = 0;
  for (size_t i = 0; i < sizeof(Word); ++i) sum += (w >> (8 * i)) & 0xFF;
  return sum;
}

}  // namespace

// A word at a time: a continuation byte has its top bit set and the next one
// clear, and a byte from F0 up its top four bits set; shifting the word left
// brings each byte's lower bits under its top bit without crossing into the
// byte above. Each byte of the two sums counts its own marks, for up to 255
// words before the sums are added up and started again.
size_t Utf16Length(std::string_view narrow) {
  const auto* in = reinterpret_cast<const unsigned char*>(narrow.data());
  const auto* const end = in + narrow.size();
  size_t units = 0;
  while (static_cast<size_t>(end - in) >= sizeof(Word)) {
    const size_t words = std::min<size_t>(255, static_cast<size_t>(end - in) / sizeof(Word));
    Word continuations = 0;
    Word fourByteLeads = 0;
    for (size_t i = 0; i < words; ++i, in += sizeof(Word)) {
      const Word w = Load<Word>(in);
      continuations += (w & ~(w << 1) & Bytes(0x80)) >> 7;
      fourByteLeads += (w & (w << 1) & (w << 2) & (w << 3) & Bytes(0x80)) >> 7;
    }
    units += words * sizeof(Word) + SumOfBytes(fourByteLeads) - SumOfBytes(continuations);
  }
  for (; in != end; ++in) {
    units += !IsContinuation(*in);
    units += *in >= 0xF0;
  }
  return units;
}

namespace {

// The encoder takes runs of ASCII a block of units at a time.
constexpr size_t kUnitsPerWord = sizeof(Word) / sizeof(char16_t);
constexpr size_t kWordsPerBlock = 16 / sizeof(Word);
constexpr size_t kBlockUnits = kUnitsPerWord * kWordsPerBlock;  // 8

// The units of one word, each below 0x80, as kUnitsPerWord bytes in the
// low bytes of the result.
inline Word PackAsciiUnits(Word w) {
  w |= w >> 8;  // each lane's byte joins the byte of the lane below
  if constexpr (sizeof(Word) == 8) {
    w &= static_cast<Word>(0x0000FFFF0000FFFFull);
    w |= w >> 16;
  }
  return w;
}

// Writes a block of ASCII units as bytes and returns true, or writes
// nothing and returns false when a unit of the block is 0x80 or above, or
// (kStopAtNul) is NUL. In a word of units below 0x80 a lane less one has its
// top bit set only where a lane is zero or the one below it was, so the
// zeros are found with the same one test.
template <bool kStopAtNul>
inline bool EncodeAsciiBlock(const char16_t* in, char* out) {
  Word words[kWordsPerBlock];
  std::memcpy(words, in, sizeof words);
  Word any = 0;
  Word lessOne = 0;
  for (Word w : words) {
    any |= w;
    if (kStopAtNul) lessOne |= w - Lanes(0x0001);
  }
  if (((any & Lanes(0xFF80)) | (lessOne & Lanes(0x8000))) != 0) return false;
  for (size_t i = 0; i < kWordsPerBlock; ++i) {
    const Word packed = PackAsciiUnits(words[i]);
    std::memcpy(out + i * kUnitsPerWord, &packed, kUnitsPerWord);
  }
  return true;
}

bool IsSurrogate(uint32_t unit) { return (unit & 0xF800) == 0xD800; }

// The units of a word one by one, first unit first.
inline uint32_t Lane(Word w, size_t i) { return static_cast<uint32_t>(w >> (16 * i)) & 0xFFFF; }


// Every unit from 0x80 to 0x7FF: below 0x800, and a lane of 0x80 or more
// reaches the top bit when 0x7F80 is added (0x7FF + 0x7F80 still fits).
inline bool AllTwoByte(Word w) {
  return (w & Lanes(0xF800)) == 0 &&
         ((w + Lanes(0x7F80)) & Lanes(0x8000)) == Lanes(0x8000);
}

// Two bytes per unit are as wide as the unit, so each lane becomes its two
// bytes in place: the first (0xC0 and the top five bits) in the low byte.
inline char* PutTwoByteWord(Word w, char* out) {
  const Word bytes = ((w >> 6) & Lanes(0x001F)) | ((w & Lanes(0x003F)) << 8) | Lanes(0x80C0);
  std::memcpy(out, &bytes, sizeof bytes);
  return out + sizeof bytes;
}

// Every unit below 0x800: each takes one byte or two.
inline bool AllBelow800(Word w) { return (w & Lanes(0xF800)) == 0; }

// A word of units below 0x800, ASCII and two-byte mixed, without a branch
// per unit: each lane becomes its two-byte form (as in PutTwoByteWord) where
// it is 0x80 or more and stays as it is where it is ASCII, leaving an empty
// high byte; the bytes then close up over the empty ones, first within each
// pair of lanes (the upper lane moves down a byte when the lower one is
// ASCII), then on 64-bit targets the upper pair down to the lower's bytes.
// The word is stored whole, so up to kUnitsPerWord bytes past the ones it
// makes are written too; the caller makes sure the next kUnitsPerWord units
// are there to be encoded over them.
inline char* PutMixedWord(Word w, char* out) {
  const Word ones = ((w + Lanes(0x7F80)) & Lanes(0x8000)) >> 15;  // 1 in each lane of 0x80 on
  const Word twoByteLanes = ones * 0xFFFF;
  const Word forms = ((w >> 6) & Lanes(0x001F)) | ((w & Lanes(0x003F)) << 8) | Lanes(0x80C0);
  Word bytes = w ^ ((w ^ forms) & twoByteLanes);
  // The upper lane of each pair whose lower lane is ASCII.
  const Word moving = (~twoByteLanes & static_cast<Word>(0x0000FFFF0000FFFFull)) << 16;
  bytes = (bytes & ~moving) | ((bytes & moving) >> 8);
  // Lane i's sum is the number of two-byte lanes up to and including lane i.
  const Word counts = ones * Lanes(0x0001);
  if constexpr (sizeof(Word) == 8) {
    const uint32_t lowPair = 2 + Lane(counts, 1);  // the bytes of lanes 0 and 1
    bytes = (bytes & 0xFFFFFFFFu) | ((bytes >> 32) << (8 * lowPair));
  }
  std::memcpy(out, &bytes, sizeof bytes);
  return out + kUnitsPerWord + Lane(counts, kUnitsPerWord - 1);
}

// Every unit from 0x800 on and none a surrogate.
inline bool AllThreeByte(Word w) {
  const Word top = w & Lanes(0xF800);
  return AllLanesNonzero(top) && AllLanesNonzero(top ^ Lanes(0xD800));
}

// A unit's three bytes in the low three bytes of the result, the first
// lowest.
inline uint32_t ThreeBytes(uint32_t u) {
  return 0x008080E0u | (u >> 12) | ((u << 2) & 0x3F00) | ((u & 0x3F) << 16);
}

// The word's units as 3 * kUnitsPerWord bytes, assembled in registers and
// stored in two writes.
inline char* PutThreeByteWord(Word w, char* out) {
  if constexpr (sizeof(Word) == 8) {
    const uint64_t t0 = ThreeBytes(Lane(w, 0));
    const uint64_t t1 = ThreeBytes(Lane(w, 1));
    const uint64_t t2 = ThreeBytes(Lane(w, 2));
    const uint32_t t3 = ThreeBytes(Lane(w, 3));
    const uint64_t low = t0 | (t1 << 24) | (t2 << 48);
    const uint32_t high = static_cast<uint32_t>(t2 >> 16) | (t3 << 8);
    std::memcpy(out, &low, sizeof low);
    std::memcpy(out + 8, &high, sizeof high);
    return out + 12;
  } else {
    // Each field shifted straight from the word to its byte: the first
    // unit's three bytes and the second's first, then the second's other two.
    const uint32_t low = 0xE08080E0u | ((w >> 12) & 0x0F) | ((w << 2) & 0x3F00) |
                         ((w << 16) & 0x3F0000) | ((w >> 4) & 0x0F000000);
    const uint16_t high =
        static_cast<uint16_t>(0x8080u | ((w >> 22) & 0x3F) | ((w >> 8) & 0x3F00));
    std::memcpy(out, &low, sizeof low);
    std::memcpy(out + 4, &high, sizeof high);
    return out + 6;
  }
}

// High and low surrogates by turns, the word starting with a high one.
inline bool AllPairs(Word w) {
  return (w & Lanes(0xFC00)) == static_cast<Word>(0xDC00D800DC00D800ull);
}

// The four bytes of the character of a pair given as 32 bits, the high
// surrogate in the low half, in one 32-bit value, the first byte lowest.
// The character less 0x10000 is the high unit's ten bits and the low one's;
// with 0x40 added to the high unit's ten (the 0x10000), each byte's bits
// shift straight to their place.
inline uint32_t PairBytes(uint32_t pair) {
  const uint32_t high = (pair & 0x3FF) + 0x40;  // the character's bits 10 to 20
  return 0x808080F0u | (high >> 8) | ((high << 6) & 0x3F00) | ((high << 20) & 0x300000) |
         ((pair >> 6) & 0xF0000) | ((pair << 8) & 0x3F000000);
}

inline char* PutPairWord(Word w, char* out) {
  for (size_t i = 0; i < kUnitsPerWord; i += 2) {
    const uint32_t bytes = PairBytes(static_cast<uint32_t>(w >> (16 * i)));
    std::memcpy(out, &bytes, sizeof bytes);
    out += 4;
  }
  return out;
}

}  // namespace

// Every unit takes one byte, and those above 0x7F one or two more; the two
// units of a surrogate pair take four bytes together.
size_t Utf8Length(std::u16string_view wide) {
  const char16_t* in = wide.data();
  const char16_t* const end = in + wide.size();
  size_t length = wide.size();
  while (in != end) {
    while (static_cast<size_t>(end - in) >= kUnitsPerWord &&
           (Load<Word>(in) & Lanes(0xFF80)) == 0) {
      in += kUnitsPerWord;
    }
    if (in == end) break;
    const uint32_t unit = *in++;
    length += (unit > 0x7F) + (unit > 0x7FF);
    // A pair: the high unit's three bytes and the low unit's one make four.
    if (IsHighSurrogate(unit) && CompletesPair(in, end)) ++in;
  }
  return length;
}

namespace {

// Words of ASCII and two-byte units mixed, while the next word's units are
// there (and, with kStopAtNul, none of either word's is NUL) to take the
// bytes a word's store writes past its own. Out of line: inlined, its
// registers crowd the other loops' on 32-bit targets.
template <bool kStopAtNul>
__attribute__((noinline)) RunEnd EncodeMixedWords(const char16_t* in, const char16_t* end,
                                                  char* out) {
  while (static_cast<size_t>(end - in) >= 2 * kUnitsPerWord && AllBelow800(Load<Word>(in)) &&
         (!kStopAtNul ||
          (AllLanesNonzero(Load<Word>(in)) && AllLanesNonzero(Load<Word>(in + kUnitsPerWord))))) {
    out = PutMixedWord(Load<Word>(in), out);
    in += kUnitsPerWord;
  }
  return {in, out};
}

// Two phases that hand over to each other: runs of ASCII, a block at a time
// while a whole block is ASCII; then everything else until the next ASCII
// unit: words whose units all take two bytes, or all three, or are all
// pairs, and words of ASCII and two-byte units mixed, a word at a time; unit
// by unit what none of these takes. Where the processor has them, a run that
// has filled a block or word goes on through SSE2, and mixed text through
// SSSE3 (text/utf_simd.h), which takes every kind of unit, ASCII too, until
// a surrogate starts a step. With kStopAtNul a NUL unit ends the text; the
// runs that can meet one (the ASCII ones and those that take ASCII among
// other units) look ahead for it as far as they write.
template <bool kStopAtNul>
size_t EncodeUnits(std::u16string_view wide, char* out, size_t& units) {
  const char16_t* in = wide.data();
  const char16_t* const end = in + wide.size();
  char* const first = out;
  const auto take = [&in, &out](RunEnd run) {
    in = run.in;
    out = run.out;
  };
#if PELORIN_UTF_SIMD
  // Short texts never reach a step, so the processor is not asked for them.
  const int simd = wide.size() >= utf_simd::kAsciiStep ? utf_simd::Extensions() : 0;
  const bool sse2 = (simd & utf_simd::kSse2) != 0;
  const bool ssse3 = (simd & utf_simd::kSsse3) != 0;
#endif
  while (in != end) {
    while (static_cast<size_t>(end - in) >= kBlockUnits &&
           EncodeAsciiBlock<kStopAtNul>(in, out)) {
      in += kBlockUnits;
      out += kBlockUnits;
#if PELORIN_UTF_SIMD
      if (sse2) take(utf_simd::EncodeAscii<kStopAtNul>(in, end, out));
#endif
    }
    if (kStopAtNul) {
      // 1 to 0x7F: a unit less one, taken unsigned, is below 0x7F.
      while (in != end && static_cast<uint32_t>(*in) - 1u < 0x7Fu) *out++ = static_cast<char>(*in++);
      if (in != end && *in == u'\0') break;
    } else {
      while (in != end && *in <= 0x7F) *out++ = static_cast<char>(*in++);
    }
    while (in != end && *in > 0x7F) {
      while (static_cast<size_t>(end - in) >= kUnitsPerWord && AllTwoByte(Load<Word>(in))) {
        out = PutTwoByteWord(Load<Word>(in), out);
        in += kUnitsPerWord;
#if PELORIN_UTF_SIMD
        if (sse2) take(utf_simd::EncodeTwoByte(in, end, out));
#endif
      }
      while (static_cast<size_t>(end - in) >= kUnitsPerWord && AllThreeByte(Load<Word>(in))) {
        out = PutThreeByteWord(Load<Word>(in), out);
        in += kUnitsPerWord;
#if PELORIN_UTF_SIMD
        if (sse2) take(utf_simd::EncodeThreeByte(in, end, out));
#endif
      }
#if PELORIN_UTF_SIMD
      if (ssse3) {
        const char16_t* const mixedStart = in;
        take(utf_simd::EncodeMixed<kStopAtNul>(in, end, out));
        if (in != mixedStart) continue;
      }
#endif
      if (in != end && *in <= 0x7FF) {
        const char16_t* const mixedStart = in;
        take(EncodeMixedWords<kStopAtNul>(in, end, out));
        if (in != mixedStart) continue;
      }
      while (static_cast<size_t>(end - in) >= kUnitsPerWord && AllPairs(Load<Word>(in))) {
        out = PutPairWord(Load<Word>(in), out);
        in += kUnitsPerWord;
#if PELORIN_UTF_SIMD
        if (sse2) take(utf_simd::EncodePairs(in, end, out));
#endif
      }
      if (in == end || *in <= 0x7F) break;
      const uint32_t u = *in++;
      if (u <= 0x7FF) {
        out = PutTwo(u, out);
      } else if (!IsSurrogate(u)) {
        out = PutThree(u, out);
      } else if (IsHighSurrogate(u) && CompletesPair(in, end)) {
        out = PutFour(PairValue(u, *in++), out);
      } else {
        out = PutThree(u, out);  // a lone surrogate, as any other unit
      }
    }
  }
  units = static_cast<size_t>(in - wide.data());
  return static_cast<size_t>(out - first);
}

}  // namespace

size_t WideToUtf8(std::u16string_view wide, char* out) {
  size_t units;
  return EncodeUnits<false>(wide, out, units);
}

size_t WideToUtf8UpToNul(std::u16string_view wide, char* out, size_t& units) {
  return EncodeUnits<true>(wide, out, units);
}

void UseSimdForTesting(SimdForTesting use) {
#if PELORIN_UTF_SIMD
  __atomic_store_n(&utf_simd::state, 0, __ATOMIC_RELAXED);  // to be asked again
  if (use == SimdForTesting::kNone) {
    __atomic_store_n(&utf_simd::state, utf_simd::kAsked, __ATOMIC_RELAXED);
  } else if (use == SimdForTesting::kSse2Only) {
    __atomic_store_n(&utf_simd::state, utf_simd::Extensions() & ~utf_simd::kSsse3,
                     __ATOMIC_RELAXED);
  }
#else
  (void)use;
#endif
}

SimdForTesting SimdInUseForTesting() {
#if PELORIN_UTF_SIMD
  const int extensions = utf_simd::Extensions();
  if ((extensions & utf_simd::kSsse3) != 0) return SimdForTesting::kAll;
  if ((extensions & utf_simd::kSse2) != 0) return SimdForTesting::kSse2Only;
#endif
  return SimdForTesting::kNone;
}

namespace {

// Whether a lane of `w` is zero; exact for the word as a whole.
inline bool HasZeroLane(Word w) {
  return ((w - Lanes(0x0001)) & ~w & Lanes(0x8000)) != 0;
}

}  // namespace

// Whole aligned words at a time (text/word_scan.h).
PELORIN_READS_WHOLE_WORDS size_t WideLength(const char16_t* units) {
  const char16_t* p = word_scan::SkipPlainWords(
      units, [](char16_t unit) { return unit == u'\0'; }, HasZeroLane);
  while (*p != u'\0') ++p;
  return static_cast<size_t>(p - units);
}

}  // namespace pelorin
