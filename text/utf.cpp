#include "text/utf.h"

#include <cstdint>
#include <stdexcept>

namespace pelorin {
namespace {

// What a lead byte says: the length of its sequence (0 when the byte cannot
// begin one) and the value bits it carries.
struct Lead {
  int length;
  uint32_t bits;
};

Lead ClassifyLead(unsigned char byte) {
  if (byte <= 0x7F) return {1, byte};
  if (byte <= 0xBF) return {0, 0};
  if (byte <= 0xDF) return {2, byte & 0x1Fu};
  if (byte <= 0xEF) return {3, byte & 0x0Fu};
  if (byte <= 0xF7) return {4, byte & 0x07u};
  if (byte <= 0xFB) return {5, byte & 0x03u};
  return {6, byte & 0x03u};  // FC to FF
}

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

[[noreturn]] void BadConversion() { throw std::range_error("bad conversion"); }

constexpr uint32_t kLastCodePoint = 0x10FFFF;
constexpr uint32_t kFirstSupplementary = 0x10000;

}  // namespace

// Throws std::range_error; the result is built in a local, so a failure
// hands back nothing. No value takes more units than it took bytes, so one
// reservation covers the whole result.
std::u16string Utf8ToWide(std::string_view narrow) {
  std::u16string wide;
  wide.reserve(narrow.size());
  const auto* in = reinterpret_cast<const unsigned char*>(narrow.data());
  const auto* const end = in + narrow.size();
  while (in != end) {
    const Lead lead = ClassifyLead(*in);
    if (lead.length == 0) BadConversion();
    if (end - in < lead.length) BadConversion();
    uint32_t value = lead.bits;
    for (int i = 1; i < lead.length; ++i) {
      if (!IsContinuation(in[i])) BadConversion();
      value = (value << 6) | (in[i] & 0x3Fu);
    }
    // Six bytes carry 32 value bits, so `value` never wrapped.
    if (value > kLastCodePoint) BadConversion();
    if (value < kFirstSupplementary) {
      wide.push_back(static_cast<char16_t>(value));
    } else {
      // A pair keeps the character whole for COM.
      const uint32_t offset = value - kFirstSupplementary;
      wide.push_back(static_cast<char16_t>(0xD800 + (offset >> 10)));
      wide.push_back(static_cast<char16_t>(0xDC00 + (offset & 0x3FF)));
    }
    in += lead.length;
  }
  return wide;
}

namespace {

size_t EncodedLength(char16_t unit) {
  if (unit <= 0x7F) return 1;
  if (unit <= 0x7FF) return 2;
  return 3;
}

}  // namespace

// Measures first, so the result is allocated once at its exact size.
std::string WideToUtf8(std::u16string_view wide) {
  size_t length = 0;
  for (char16_t unit : wide) length += EncodedLength(unit);
  std::string narrow(length, '\0');
  char* out = narrow.data();
  for (char16_t unit : wide) {
    const uint32_t u = unit;
    switch (EncodedLength(unit)) {
      case 1:
        *out++ = static_cast<char>(u);
        break;
      case 2:
        *out++ = static_cast<char>(0xC0 | (u >> 6));
        *out++ = static_cast<char>(0x80 | (u & 0x3F));
        break;
      default:
        *out++ = static_cast<char>(0xE0 | (u >> 12));
        *out++ = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (u & 0x3F));
        break;
    }
  }
  return narrow;
}

}  // namespace pelorin
