#include "text/utf.h"

#include <cstdint>
#include <cstring>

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

// ASCII runs are taken a block at a time: one 64-bit test says whether all
// of the block's bytes (or units) are below 0x80. memcpy reads the block
// without assuming any alignment.
constexpr size_t kByteBlock = 8;
constexpr size_t kUnitBlock = 4;

bool IsAsciiByteBlock(const unsigned char* in) {
  uint64_t word;
  std::memcpy(&word, in, sizeof word);
  return (word & 0x8080808080808080u) == 0;
}

bool IsAsciiUnitBlock(const char16_t* in) {
  uint64_t word;
  std::memcpy(&word, in, sizeof word);
  return (word & 0xFF80FF80FF80FF80u) == 0;
}

}  // namespace

// No value takes more units than it took bytes, so `out` never needs more
// than narrow.size() units.
bool Utf8ToWide(std::string_view narrow, char16_t* out, size_t& count) {
  const auto* in = reinterpret_cast<const unsigned char*>(narrow.data());
  const auto* const end = in + narrow.size();
  char16_t* const first = out;
  while (in != end) {
    while (static_cast<size_t>(end - in) >= kByteBlock && IsAsciiByteBlock(in)) {
      for (size_t i = 0; i < kByteBlock; ++i) out[i] = in[i];
      in += kByteBlock;
      out += kByteBlock;
    }
    if (in == end) break;
    if (*in <= 0x7F) {
      *out++ = *in++;
      continue;
    }
    const Lead lead = ClassifyLead(*in);
    if (lead.length == 0) return false;
    if (end - in < lead.length) return false;
    uint32_t value = lead.bits;
    for (int i = 1; i < lead.length; ++i) {
      if (!IsContinuation(in[i])) return false;
      value = (value << 6) | (in[i] & 0x3Fu);
    }
    // Four bytes carry 21 value bits, so `value` never wrapped.
    if (value < lead.least || value > kLastCodePoint) return false;
    if (value < kFirstSupplementary) {
      *out++ = static_cast<char16_t>(value);
    } else {
      // A pair keeps the character whole for COM.
      const uint32_t offset = value - kFirstSupplementary;
      *out++ = static_cast<char16_t>(0xD800 + (offset >> 10));
      *out++ = static_cast<char16_t>(0xDC00 + (offset & 0x3FF));
    }
    in += lead.length;
  }
  count = static_cast<size_t>(out - first);
  return true;
}

// Every unit takes one byte, and those above 0x7F one or two more; the two
// units of a surrogate pair take four bytes together.
size_t Utf8Length(std::u16string_view wide) {
  const char16_t* in = wide.data();
  const char16_t* const end = in + wide.size();
  size_t length = wide.size();
  while (in != end) {
    while (static_cast<size_t>(end - in) >= kUnitBlock && IsAsciiUnitBlock(in)) {
      in += kUnitBlock;
    }
    if (in == end) break;
    const char16_t unit = *in++;
    if (unit <= 0x7F) continue;
    if (unit <= 0x7FF) {
      length += 1;
    } else if (IsHighSurrogate(unit) && CompletesPair(in, end)) {
      ++in;
      length += 2;
    } else {
      length += 2;
    }
  }
  return length;
}

void WideToUtf8(std::u16string_view wide, char* out) {
  const char16_t* in = wide.data();
  const char16_t* const end = in + wide.size();
  while (in != end) {
    while (static_cast<size_t>(end - in) >= kUnitBlock && IsAsciiUnitBlock(in)) {
      for (size_t i = 0; i < kUnitBlock; ++i) out[i] = static_cast<char>(in[i]);
      in += kUnitBlock;
      out += kUnitBlock;
    }
    if (in == end) break;
    const uint32_t u = *in++;
    if (u <= 0x7F) {
      *out++ = static_cast<char>(u);
    } else if (u <= 0x7FF) {
      *out++ = static_cast<char>(0xC0 | (u >> 6));
      *out++ = static_cast<char>(0x80 | (u & 0x3F));
    } else if (IsHighSurrogate(u) && CompletesPair(in, end)) {
      const uint32_t value = kFirstSupplementary + ((u - 0xD800) << 10) + (*in++ - 0xDC00u);
      *out++ = static_cast<char>(0xF0 | (value >> 18));
      *out++ = static_cast<char>(0x80 | ((value >> 12) & 0x3F));
      *out++ = static_cast<char>(0x80 | ((value >> 6) & 0x3F));
      *out++ = static_cast<char>(0x80 | (value & 0x3F));
    } else {
      // Every other unit, a lone surrogate included, in three bytes.
      *out++ = static_cast<char>(0xE0 | (u >> 12));
      *out++ = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
      *out++ = static_cast<char>(0x80 | (u & 0x3F));
    }
  }
}

}  // namespace pelorin
