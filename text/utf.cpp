#include "text/utf.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "text/utf_encoder.h"
#include "text/word_scan.h"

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

// The decoder and the lengths take their text in machine words (uintptr_t:
// four bytes or two units to a word on 32-bit targets, twice that on 64-bit
// ones): one test says whether a whole word is of one kind, and a few shifts
// and masks convert it. Unaligned reads and writes go through memcpy, which
// the compiler turns into plain moves.
using word_scan::AllLanesNonzero;
using word_scan::Bytes;
using word_scan::Lanes;
using word_scan::Load;
using word_scan::Word;

// The conversions below put the first unit or byte lowest in a word.
#if defined(__BYTE_ORDER__)
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "words are little-endian");
#endif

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

// Runs of ASCII are passed over a word at a time.
constexpr size_t kUnitsPerWord = sizeof(Word) / sizeof(char16_t);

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

// The kernel the processor was found to take, and the reference after it
// (text/utf_encoder.h).
size_t WideToUtf8(std::u16string_view wide, char* out) {
  size_t units;
  return utf_encoder::Encode(utf_encoder::ChosenKernel(), wide, out, false, units);
}

size_t WideToUtf8UpToNul(std::u16string_view wide, char* out, size_t& units) {
  return utf_encoder::Encode(utf_encoder::ChosenKernel(), wide, out, true, units);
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
