// Whether a double is the nearest one to a decimal number text, decided
// with exact integer arithmetic: no floating-point operation takes part, so
// the answer is the same in every mode the unit runs in.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace pelorin::test {

// A non-negative integer in 32-bit words, least significant first.
class BigInteger {
 public:
  explicit BigInteger(uint64_t value = 0) {
    for (; value != 0; value >>= 32) words_.push_back(static_cast<uint32_t>(value));
  }

  void MultiplyAdd(uint32_t factor, uint32_t addend = 0) {
    uint64_t carry = addend;
    for (uint32_t& word : words_) {
      const uint64_t product = uint64_t{word} * factor + carry;
      word = static_cast<uint32_t>(product);
      carry = product >> 32;
    }
    if (carry != 0) words_.push_back(static_cast<uint32_t>(carry));
    Trim();
  }

  void MultiplyByPowerOfTen(int64_t exponent) {
    for (; exponent >= 9; exponent -= 9) MultiplyAdd(1000000000u);
    for (; exponent > 0; --exponent) MultiplyAdd(10u);
  }

  void ShiftLeft(int64_t bits) {
    if (words_.empty()) return;
    words_.insert(words_.begin(), static_cast<size_t>(bits / 32), 0u);
    const int rest = static_cast<int>(bits % 32);
    if (rest == 0) return;
    uint32_t carry = 0;
    for (uint32_t& word : words_) {
      const uint32_t next = word >> (32 - rest);
      word = (word << rest) | carry;
      carry = next;
    }
    if (carry != 0) words_.push_back(carry);
  }

  bool IsZero() const { return words_.empty(); }

  // -1, 0 or 1 as a is below, equal to or above b.
  friend int Compare(const BigInteger& a, const BigInteger& b) {
    if (a.words_.size() != b.words_.size()) return a.words_.size() < b.words_.size() ? -1 : 1;
    for (size_t i = a.words_.size(); i-- > 0;) {
      if (a.words_[i] != b.words_[i]) return a.words_[i] < b.words_[i] ? -1 : 1;
    }
    return 0;
  }

 private:
  void Trim() {
    while (!words_.empty() && words_.back() == 0) words_.pop_back();
  }
  std::vector<uint32_t> words_;
};

// Compares digits x 10^decimalExponent with odd x 2^binaryExponent.
inline int CompareScaled(BigInteger digits, int64_t decimalExponent, uint64_t odd,
                         int64_t binaryExponent) {
  BigInteger other(odd);
  if (decimalExponent >= 0) {
    digits.MultiplyByPowerOfTen(decimalExponent);
  } else {
    other.MultiplyByPowerOfTen(-decimalExponent);
  }
  if (binaryExponent >= 0) {
    other.ShiftLeft(binaryExponent);
  } else {
    digits.ShiftLeft(-binaryExponent);
  }
  return Compare(digits, other);
}

// True when `value` is the double nearest to the JSON number `text` (ties
// to the even one), zero and infinity included. A text that is no number
// gives false.
inline bool IsNearestDouble(std::string_view text, double value) {
  size_t i = 0;
  const bool negative = i < text.size() && text[i] == '-';
  if (negative) ++i;
  BigInteger digits;
  int64_t digitCount = 0;
  int64_t decimalExponent = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++digitCount) {
    digits.MultiplyAdd(10u, static_cast<uint32_t>(text[i] - '0'));
  }
  const bool anyDigit = digitCount > 0;
  if (i < text.size() && text[i] == '.') {
    for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++digitCount) {
      digits.MultiplyAdd(10u, static_cast<uint32_t>(text[i] - '0'));
      --decimalExponent;
    }
  }
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    const bool minus = i < text.size() && text[i] == '-';
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
    int64_t exponent = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
      if (exponent < 100000) exponent = exponent * 10 + (text[i] - '0');
    }
    decimalExponent += minus ? -exponent : exponent;
  }
  if (!anyDigit || i != text.size()) return false;

  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  if ((bits >> 63 != 0) != negative) return false;
  const uint64_t fraction = bits & ((uint64_t{1} << 52) - 1);
  const int biased = static_cast<int>((bits >> 52) & 0x7FF);
  if (digits.IsZero()) return biased == 0 && fraction == 0;
  // An exponent far beyond any double's reach would make the arithmetic
  // huge: such a number is at least 10^310, or below 10^-330.
  if (decimalExponent > 310) return biased == 0x7FF && fraction == 0;
  if (digitCount + decimalExponent < -330) return biased == 0 && fraction == 0;
  if (biased == 0x7FF) {
    // Infinity is nearest from 2^1024 - 2^970 (halfway past the largest
    // double, a tie that goes to the even infinity) on.
    return fraction == 0 &&
           CompareScaled(digits, decimalExponent, (uint64_t{1} << 54) - 1, 970) >= 0;
  }
  if (biased == 0 && fraction == 0) {
    // Zero is nearest up to half the smallest subnormal, 2^-1075, itself.
    return CompareScaled(digits, decimalExponent, 1, -1075) <= 0;
  }
  // value = m x 2^e; the numbers that round to it lie between the midpoints
  // to its neighbours, and on them only when m is even.
  const uint64_t m = biased == 0 ? fraction : fraction | (uint64_t{1} << 52);
  const int64_t e = biased == 0 ? -1074 : biased - 1075;
  const bool even = (m & 1) == 0;
  const int high = CompareScaled(digits, decimalExponent, 2 * m + 1, e - 1);
  if (high > 0 || (high == 0 && !even)) return false;
  // Below a power of two the neighbour is half as far away.
  const bool closerBelow = fraction == 0 && biased > 1;
  const int low = closerBelow ? CompareScaled(digits, decimalExponent, 4 * m - 1, e - 2)
                              : CompareScaled(digits, decimalExponent, 2 * m - 1, e - 1);
  return low > 0 || (low == 0 && even);
}

}  // namespace pelorin::test
