#include "text/number_guard.h"

#include <cstddef>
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

// Below this length no fraction has digits enough to matter, so only an
// exponent of nine or more digits can overflow.
constexpr size_t kShortText = 200000000;
constexpr int kLongExponentDigits = 9;

// A quick pass that clears almost every text: false when the text is short
// and no 'e' or 'E' anywhere in it, in strings and literals included, is
// followed by an optional sign and nine digits.
bool MayHoldLongExponent(const char* text) {
  const char* p = text;
  for (; *p != '\0'; ++p) {
    if ((*p | 0x20) != 'e') continue;
    const char* digit = p + 1;
    if (*digit == '+' || *digit == '-') ++digit;
    int digits = 0;
    while (digits < kLongExponentDigits && IsDigit(digit[digits])) ++digits;
    if (digits == kLongExponentDigits) return true;
  }
  return static_cast<size_t>(p - text) >= kShortText;
}

}  // namespace

bool NumbersFitParser(const char* text) {
  if (!MayHoldLongExponent(text)) return true;
  bool fits = true;
  bool inString = false;
  const char* p = text;
  while (fits && *p != '\0') {
    const char c = *p;
    if (inString) {
      if (c == '\\') {
        if (*++p == '\0') break;  // a backslash at the end of the text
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
