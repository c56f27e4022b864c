// Reading NUL-terminated text a machine word at a time, to pass quickly over
// the bytes a scan has nothing to do with.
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

// The number of the `length` bytes at `p` before the first 00 byte among
// them (`length` when there is none). Reads no byte past them.
inline size_t LengthBeforeNul(const char* p, size_t length) {
  size_t i = 0;
  for (; length - i >= sizeof(Word); i += sizeof(Word)) {
    Word w;
    std::memcpy(&w, p + i, sizeof w);
    if (ZeroBytes(w) != 0) break;
  }
  while (i < length && p[i] != '\0') ++i;
  return i;
}

}  // namespace pelorin::word_scan
