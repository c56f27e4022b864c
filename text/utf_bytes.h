// What the encoder's ways share: the UTF-8 bytes of one unit or character,
// written a byte at a time where no quicker way takes them, and where a run
// of units ends. Included by text/utf.cpp and text/utf_simd.h only.
#pragma once

#include <cstdint>

namespace pelorin::utf_bytes {

// Where a run of units ends in the units and in the bytes: what each of the
// encoder's run functions returns.
struct RunEnd {
  const char16_t* in;
  char* out;
};

// The character of a high and a low surrogate.
inline uint32_t PairValue(uint32_t high, uint32_t low) {
  return 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
}

// A unit from 0x80 to 0x7FF.
inline char* PutTwo(uint32_t u, char* out) {
  out[0] = static_cast<char>(0xC0 | (u >> 6));
  out[1] = static_cast<char>(0x80 | (u & 0x3F));
  return out + 2;
}

// A unit from 0x800 on, a lone surrogate among them.
inline char* PutThree(uint32_t u, char* out) {
  out[0] = static_cast<char>(0xE0 | (u >> 12));
  out[1] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
  out[2] = static_cast<char>(0x80 | (u & 0x3F));
  return out + 3;
}

// A character from U+10000 on.
inline char* PutFour(uint32_t value, char* out) {
  out[0] = static_cast<char>(0xF0 | (value >> 18));
  out[1] = static_cast<char>(0x80 | ((value >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((value >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (value & 0x3F));
  return out + 4;
}

}  // namespace pelorin::utf_bytes
