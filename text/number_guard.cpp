#include "text/number_guard.h"

#include <cstdint>

namespace pelorin {
namespace {

// The parser's exponent arithmetic is done in int, 32 bits on every target.
constexpr int64_t kIntMax = INT32_MAX;
// Past this the parser stops accumulating a negative exponent and skips the
// rest of its digits.
constexpr int64_t kNegativeExponentCap = 214748364;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads one number from `p` (at '-' or a digit) as the parser reads it and
// returns the position after it. Sets `fits` to false when the parser's
// arithmetic on it would overflow. The parser counts at most one unit of
// exponent per fraction digit, so the fraction digit count bounds it.
const char* ScanNumber(const char* p, bool& fits) {
  if (*p == '-') ++p;
  while (IsDigit(*p)) ++p;
  int64_t fractionDigits = 0;
  if (*p == '.') {
    ++p;
    for (; IsDigit(*p); ++p) ++fractionDigits;
  }
  if (fractionDigits > kIntMax - 308) fits = false;
  if (*p != 'e' && *p != 'E') return p;
  ++p;
  bool negative = false;
  if (*p == '+') {
    ++p;
  } else if (*p == '-') {
    negative = true;
    ++p;
  }
  if (!IsDigit(*p)) return p;
  int64_t exponent = *p++ - '0';
  if (negative) {
    for (; IsDigit(*p); ++p) {
      if (exponent < kNegativeExponentCap) exponent = exponent * 10 + (*p - '0');
    }
    // The parser forms -exponent - fractionDigits.
    if (exponent + fractionDigits > kIntMax) fits = false;
  } else {
    // The parser refuses the number once the exponent passes this limit,
    // having formed exponent * 10 + digit at every step up to there.
    const int64_t limit = 308 + fractionDigits;
    for (; IsDigit(*p); ++p) {
      if (exponent > limit) continue;
      exponent = exponent * 10 + (*p - '0');
      if (exponent > kIntMax) fits = false;
    }
  }
  return p;
}

}  // namespace

bool NumbersFitParser(const char* text) {
  bool fits = true;
  bool inString = false;
  const char* p = text;
  while (fits && *p != '\0') {
    const char c = *p;
    if (inString) {
      if (c == '\\') {
        if (*++p == '\0') break;
      } else if (c == '"') {
        inString = false;
      }
      ++p;
    } else if (c == '"') {
      inString = true;
      ++p;
    } else if (c == '-' || IsDigit(c)) {
      p = ScanNumber(p, fits);
    } else {
      ++p;
    }
  }
  return fits;
}

}  // namespace pelorin
