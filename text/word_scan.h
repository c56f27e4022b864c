// Reading text a machine word at a time: the word, its byte and 16-bit lane
// patterns, and the scan of NUL-terminated text that passes quickly over
// the units it has nothing to do with (SkipPlainWords).
//
// A scan reads aligned words only. An aligned word lies within one page, so
// a word that holds the text's NUL never reaches past the page the NUL is
// in: the bytes after the NUL are read but never used. The address
// sanitizer would see those reads past the text's end, so a function that
// makes them is marked PELORIN_READS_WHOLE_WORDS.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__clang__) || defined(__GNUC__)
#define PELORIN_READS_WHOLE_WORDS __attribute__((no_sanitize_address))
#else
#define PELORIN_READS_WHOLE_WORDS
#endif

namespace pelorin::word_scan {

using Word = uintptr_t;

// A word through which text of any type may be read.
#if defined(__GNUC__)
typedef Word __attribute__((may_alias)) AliasingWord;
#else
typedef Word AliasingWord;
#endif

// `byte` in every byte of a word.
constexpr Word Bytes(uint8_t byte) { return static_cast<Word>(0x0101010101010101ull * byte); }

// `lane` in every 16-bit lane of a word.
constexpr Word Lanes(uint16_t lane) { return static_cast<Word>(0x0001000100010001ull * lane); }

// Whether every 16-bit lane of `w` is nonzero. Exact: no lane's sum carries
// into the next one.
inline bool AllLanesNonzero(Word w) {
  return ((w | ((w & Lanes(0x7FFF)) + Lanes(0x7FFF))) & Lanes(0x8000)) == Lanes(0x8000);
}

// The value at `in`, aligned or not (the compiler makes a plain move of
// the copy).
template <typename T>
T Load(const void* in) {
  T value;
  std::memcpy(&value, in, sizeof value);
  return value;
}

inline bool IsAligned(const void* p) { return reinterpret_cast<uintptr_t>(p) % sizeof(Word) == 0; }

// The word at `p`, which must be aligned.
PELORIN_READS_WHOLE_WORDS inline Word WordAt(const void* p) {
  return *reinterpret_cast<const AliasingWord*>(p);
}

// The top bit of every byte of `w` that is zero, and maybe of some bytes
// above a zero one: nonzero exactly when some byte is zero.
inline Word ZeroBytes(Word w) { return (w - Bytes(0x01)) & ~w & Bytes(0x80); }

// Nonzero exactly when some byte of `w` equals `byte`.
inline Word BytesEqual(Word w, uint8_t byte) { return ZeroBytes(w ^ Bytes(byte)); }

// Passes over the units of NUL-terminated text (bytes or 16-bit units) that
// a scan has nothing to do with, whole aligned words at a time: from `p`
// unit by unit up to the first aligned address, returning the first unit
// for which `stops(unit)` is true on the way; then whole aligned words while
// `mayStopIn(word)` is false, returning the first unit of the first word
// for which it is true. The caller goes on from there unit by unit.
// `mayStopIn` may be true for a word that holds no unit that stops, but
// must never be false for one that does, and the NUL must stop: so no word
// past the NUL's is read, and the NUL's word lies in the NUL's page. The
// units after the NUL in that word are read, so a caller is marked
// PELORIN_READS_WHOLE_WORDS as well. Text at an address that is not a
// multiple of its unit's size never aligns; it is read unit by unit.
template <typename Unit, typename Stops, typename MayStopIn>
PELORIN_READS_WHOLE_WORDS inline Unit* SkipPlainWords(Unit* p, Stops stops, MayStopIn mayStopIn) {
  constexpr size_t kUnitsPerWord = sizeof(Word) / sizeof(Unit);
  for (; !IsAligned(p); ++p) {
    if (stops(*p)) return p;
  }
  // Two words a step: when the first holds nothing that stops, the text
  // goes on into the second.
  while (!mayStopIn(WordAt(p)) && !mayStopIn(WordAt(p + kUnitsPerWord))) p += 2 * kUnitsPerWord;
  if (!mayStopIn(WordAt(p))) p += kUnitsPerWord;
  return p;
}

}  // namespace pelorin::word_scan
