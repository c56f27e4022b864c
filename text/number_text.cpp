#include "text/number_text.h"

#include <charconv>
#include <cmath>

namespace pelorin {

std::string IntegerText(int64_t value) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  return std::string(digits, end);
}

std::string RealText(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // The largest double has 309 integer digits; with the sign, the point and
  // six fraction digits this is room enough.
  char digits[320];
  const auto end = std::to_chars(digits, digits + sizeof digits, value,
                                 std::chars_format::fixed, 6)
                       .ptr;
  return std::string(digits, end);
}

std::string CurrencyText(int64_t units) {
  // Worked on the magnitude as unsigned, so the most negative amount has one.
  const bool negative = units < 0;
  const uint64_t magnitude =
      negative ? 0 - static_cast<uint64_t>(units) : static_cast<uint64_t>(units);
  const uint64_t fraction = magnitude % 10000;
  char digits[32];
  char* end = digits;
  if (negative) *end++ = '-';
  end = std::to_chars(end, digits + sizeof digits, magnitude / 10000).ptr;
  *end++ = '.';
  end[0] = static_cast<char>('0' + fraction / 1000);
  end[1] = static_cast<char>('0' + fraction / 100 % 10);
  end[2] = static_cast<char>('0' + fraction / 10 % 10);
  end[3] = static_cast<char>('0' + fraction % 10);
  return std::string(digits, end + 4);
}

}  // namespace pelorin
