// The encoder's kernel for processors without SSE2 (a 32-bit one; every
// 64-bit processor has SSE2): machine words in plain C++, two units to a
// word on 32-bit targets and four on 64-bit ones (text/utf_encoder.h).
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "text/utf_bytes.h"
#include "text/utf_encoder.h"
#include "text/word_scan.h"

namespace pelorin::utf_encoder {
namespace {

using utf_bytes::PutUnit;
using utf_bytes::RunEnd;
using word_scan::AllLanesNonzero;
using word_scan::Lanes;
using word_scan::Load;
using word_scan::Word;

// The conversions below put the first unit or byte lowest in a word.
#if defined(__BYTE_ORDER__)
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "words are little-endian");
#endif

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
// pairs, and words of ASCII and two-byte units mixed, a word at a time; the
// reference's PutUnit for what none of these takes. It goes to the end of
// the text, or with kStopAtNul to its first NUL: the runs that can meet one
// (the ASCII ones and the mixed words) look ahead for it as far as they
// write.
template <bool kStopAtNul>
RunEnd EncodeWords(const char16_t* in, const char16_t* end, char* out) {
  while (in != end) {
    while (static_cast<size_t>(end - in) >= kBlockUnits &&
           EncodeAsciiBlock<kStopAtNul>(in, out)) {
      in += kBlockUnits;
      out += kBlockUnits;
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
      }
      while (static_cast<size_t>(end - in) >= kUnitsPerWord && AllThreeByte(Load<Word>(in))) {
        out = PutThreeByteWord(Load<Word>(in), out);
        in += kUnitsPerWord;
      }
      if (in != end && *in <= 0x7FF) {
        const char16_t* const mixedStart = in;
        const RunEnd mixed = EncodeMixedWords<kStopAtNul>(in, end, out);
        in = mixed.in;
        out = mixed.out;
        if (in != mixedStart) continue;
      }
      while (static_cast<size_t>(end - in) >= kUnitsPerWord && AllPairs(Load<Word>(in))) {
        out = PutPairWord(Load<Word>(in), out);
        in += kUnitsPerWord;
      }
      if (in == end || *in <= 0x7F) break;
      const RunEnd unit = PutUnit(in, end, out);
      in = unit.in;
      out = unit.out;
    }
  }
  return {in, out};
}

}  // namespace

const Kernel kWords = {"words", 0, EncodeWords<false>, EncodeWords<true>};

}  // namespace pelorin::utf_encoder
