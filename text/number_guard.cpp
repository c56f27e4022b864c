#include "text/number_guard.h"

#include <cstddef>
#include <cstdint>

#include "text/word_scan.h"

namespace pelorin {
namespace {

// The parser's exponent arithmetic is done in int, 32 bits on every target.
constexpr int64_t kIntMax = INT32_MAX;
constexpr int64_t kIntMin = INT32_MIN;
// Past this the parser stops accumulating a negative exponent and skips the
// rest of its digits.
constexpr int64_t kNegativeExponentCap = 214748364;
// The parser stops counting fraction digits once it holds this many
// significant digits.
constexpr int64_t kCountedSignificantDigits = 17;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads one number from `p` (at '-' or a digit) as the parser reads it and
// returns the position after it. Sets `fits` to false when the parser's
// arithmetic on it would overflow.
//
// The parser subtracts one from the exponent for each fraction digit it
// uses, and it uses them only until it holds 17 significant digits: the
// digits of the integer part after its first, then each fraction digit from
// the first nonzero digit of the number on. (Digits of an integer part
// beyond 64 bits are not counted, but by then there are 19.) So a long
// integer part or fraction leaves digits unused, and it is the count of
// those used that goes into the sums checked here. The 64-bit parser takes
// the first fraction digits into its integer while that stays below 2^53,
// 16 digits at most, and so uses the same digits.
const char* ScanNumber(const char* p, bool& fits) {
  if (*p == '-') ++p;
  // After a leading zero the number ends; a digit there makes the text fail
  // to parse, so it does not matter what is counted for it.
  const bool nonzeroLead = IsDigit(*p) && *p != '0';
  int64_t significant = 0;
  if (IsDigit(*p)) ++p;
  for (; IsDigit(*p); ++p) ++significant;
  bool nonzero = nonzeroLead;
  int64_t counted = 0;
  if (*p == '.') {
    ++p;
    for (; IsDigit(*p) && significant < kCountedSignificantDigits; ++p) {
      ++counted;
      if (*p != '0') nonzero = true;
      if (nonzero) ++significant;
    }
    while (IsDigit(*p)) ++p;
  }
  // The parser forms 308 + counted as a limit for a positive exponent (and
  // keeps -counted in an int).
  if (counted > kIntMax - 308) fits = false;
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
    // The parser forms -exponent - counted, which may reach INT_MIN itself.
    if (-exponent - counted < kIntMin) fits = false;
  } else {
    // The parser refuses the number once the exponent passes this limit,
    // having formed exponent * 10 + digit at every step up to there.
    const int64_t limit = 308 + counted;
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

// The quick pass passes over every aligned word that holds neither a digit
// nor the NUL (text/word_scan.h).
using word_scan::Bytes;
using word_scan::Word;

// Whether a byte of `w` is 0 or a digit 0x30..0x39. Bytes from 0x80 up are
// masked out before the sums, so no sum carries into the next byte.
inline bool HasNulOrDigit(Word w) {
  const Word low = w & Bytes(0x7F);
  const Word digits = (low + Bytes(0x50)) & ~(low + Bytes(0x46)) & ~w & Bytes(0x80);
  return (digits | word_scan::ZeroBytes(w)) != 0;
}

inline bool IsExponentMark(char c) { return (c | 0x20) == 'e'; }

// A quick pass that clears almost every text: false when the text is short
// and no 'e' or 'E' anywhere in it, in strings and literals included, is
// followed by an optional sign and nine digits. Such an exponent is a run
// of nine digits or more whose first digit follows the mark (or a sign
// after it), so only runs of digits are looked at.
PELORIN_READS_WHOLE_WORDS bool MayHoldLongExponent(const char* text) {
  const char* p = text;
  for (;;) {
    if (word_scan::IsAligned(p)) {
      while (!HasNulOrDigit(word_scan::WordAt(p))) p += sizeof(Word);
    }
    if (*p == '\0') break;
    if (!IsDigit(*p)) {
      ++p;
      continue;
    }
    const char* const run = p;
    while (IsDigit(*p)) ++p;
    if (p - run < kLongExponentDigits || run == text) continue;
    const char before = run[-1];
    if (IsExponentMark(before)) return true;
    if ((before == '+' || before == '-') && run - 1 != text && IsExponentMark(run[-2])) {
      return true;
    }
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
