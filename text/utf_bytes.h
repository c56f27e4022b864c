// The encoder's reference: UTF-16 to UTF-8 a unit at a time, one row of code
// per row of the table. It defines the output; the kernels
// (text/utf_encoder.h) write the same bytes quicker, call PutUnit for what
// their steps do not take, and leave the rest of the text to
// EncodeUnitByUnit.
#pragma once

#include <cstdint>

namespace pelorin::utf_bytes {

// Where an encoder stopped, in the units and in the bytes.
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

// The unit at `in` (before `end`), or the pair it begins: a high surrogate
// followed by a low one is one character in four bytes, and a lone
// surrogate of either kind takes the three-byte row like any unit from
// 0x800 on.
inline RunEnd PutUnit(const char16_t* in, const char16_t* end, char* out) {
  const uint32_t u = *in++;
  if (u <= 0x7F) {
    *out = static_cast<char>(u);
    return {in, out + 1};
  }
  if (u <= 0x7FF) return {in, PutTwo(u, out)};
  if (u >= 0xD800 && u <= 0xDBFF && in != end && (*in & 0xFC00) == 0xDC00) {
    return {in + 1, PutFour(PairValue(u, *in), out)};
  }
  return {in, PutThree(u, out)};
}

// Every unit from `in` to `end` (with kStopAtNul, up to the first NUL unit)
// by PutUnit. Returns where it stopped: `end`, or the NUL.
template <bool kStopAtNul>
inline RunEnd EncodeUnitByUnit(const char16_t* in, const char16_t* end, char* out) {
  while (in != end && !(kStopAtNul && *in == u'\0')) {
    const RunEnd next = PutUnit(in, end, out);
    in = next.in;
    out = next.out;
  }
  return {in, out};
}

}  // namespace pelorin::utf_bytes
