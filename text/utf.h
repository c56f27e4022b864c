// Conversions between UTF-8 bytes and 16-bit text units.
//
// These are the only text conversions of the library. Both are pure: no locale
// or code page is consulted and no byte-order mark is written, expected or
// stripped. The decoder takes surrogate values like any other; the encoder
// joins a surrogate pair into one four-byte sequence and writes a lone
// surrogate in three bytes, so every wide text survives the round trip.
#pragma once

#include <cstddef>
#include <string_view>

namespace pelorin {

// Decodes UTF-8 into `out`, which must have room for narrow.size() units:
// no text decodes to more units than it has bytes. U+D800..U+DFFF decode
// like any other value (so a pair written as two three-byte sequences
// becomes the pair); a value from U+10000 to U+10FFFF becomes a surrogate
// pair. Returns true and sets `count` to the units written. Returns false
// for a byte that cannot begin a sequence (80 to C1, F8 to FF), a sequence
// cut short by the end of the text, a missing continuation byte, an
// overlong form (E0 followed by 80 to 9F, F0 followed by 80 to 8F), or a
// value above U+10FFFF; what `out` and `count` hold then is unspecified.
// Allocates nothing.
bool Utf8ToWide(std::string_view narrow, char16_t* out, size_t& count);

// The number of units Utf8ToWide makes of `narrow`, counted without
// decoding: one per byte that is not a continuation byte, and a second one
// per byte from F0 up (a four-byte sequence's lead, whose character becomes a
// pair). For text Utf8ToWide refuses the count is still never less than the
// units it writes before it fails, so a buffer of this size is always big
// enough.
size_t Utf16Length(std::string_view narrow);

// No unit takes more than this many bytes (a pair takes four for two units),
// so kMaxUtf8PerUnit * wide.size() bytes always hold WideToUtf8(wide).
constexpr size_t kMaxUtf8PerUnit = 3;

// The number of bytes WideToUtf8 makes of `wide`.
size_t Utf8Length(std::u16string_view wide);

// Encodes `wide` into `out`, which must have room for Utf8Length(wide)
// bytes (kMaxUtf8PerUnit per unit always is); no NUL is appended. One, two
// or three bytes per unit; a high surrogate followed by a low one becomes
// the four-byte sequence of their character, and a lone surrogate the
// three-byte form of its value. Returns the number of bytes written,
// Utf8Length(wide). Never fails and allocates nothing.
size_t WideToUtf8(std::u16string_view wide, char* out);

// Encodes the units of `wide` before its first NUL unit (all of them when it
// has none) as WideToUtf8 does, into `out` with the same room; no NUL is
// appended. Sets `units` to the number of units encoded and returns the
// number of bytes written. Reads `wide` once, finding the NUL as it goes.
size_t WideToUtf8UpToNul(std::u16string_view wide, char* out, size_t& units);

// The number of units before the first NUL unit of `units`. Reads whole
// aligned machine words, which may hold units after the NUL but never reach
// into another page.
size_t WideLength(const char16_t* units);

}  // namespace pelorin
