#include "text/number_text.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace pelorin {
namespace {

// An unsigned integer of up to kLimbs * 32 bits, enough for any double's
// value times 10^6 (1024 + 20 bits). Only what the fixed notation needs.
class BigNumber {
 public:
  explicit BigNumber(uint64_t value) {
    limbs_[0] = static_cast<uint32_t>(value);
    limbs_[1] = static_cast<uint32_t>(value >> 32);
    size_ = limbs_[1] != 0 ? 2 : (limbs_[0] != 0 ? 1 : 0);
  }

  bool IsZero() const { return size_ == 0; }

  void Multiply(uint32_t factor) {
    uint64_t carry = 0;
    for (size_t i = 0; i < size_; ++i) {
      const uint64_t product = static_cast<uint64_t>(limbs_[i]) * factor + carry;
      limbs_[i] = static_cast<uint32_t>(product);
      carry = product >> 32;
    }
    if (carry != 0) limbs_[size_++] = static_cast<uint32_t>(carry);
  }

  void ShiftLeft(unsigned bits) {
    const size_t whole = bits / 32;
    const unsigned part = bits % 32;
    if (size_ == 0) return;
    limbs_[size_] = 0;
    for (size_t i = size_ + 1; i-- > 0;) {
      const uint32_t high = limbs_[i] << part;
      const uint32_t low = (part != 0 && i > 0) ? limbs_[i - 1] >> (32 - part) : 0;
      limbs_[i + whole] = high | low;
    }
    for (size_t i = 0; i < whole; ++i) limbs_[i] = 0;
    size_ += whole + 1;
    Trim();
  }

  // Divides by 2^bits, rounding to nearest, ties to even.
  void ShiftRightRounded(unsigned bits) {
    if (bits == 0) return;
    // What is shifted out, against half of 2^bits.
    const bool halfBit = Bit(bits - 1);
    bool below = false;
    for (unsigned i = 0; i + 1 < bits && !below; ++i) below = Bit(i);
    const size_t whole = bits / 32;
    const unsigned part = bits % 32;
    if (whole >= size_) {
      size_ = 0;
    } else {
      for (size_t i = 0; i + whole < size_; ++i) {
        const uint32_t low = limbs_[i + whole] >> part;
        const uint32_t high =
            (part != 0 && i + whole + 1 < size_) ? limbs_[i + whole + 1] << (32 - part) : 0;
        limbs_[i] = low | high;
      }
      size_ -= whole;
      Trim();
    }
    if (halfBit && (below || (size_ != 0 && (limbs_[0] & 1) != 0))) AddOne();
  }

  // Divides by `divisor` and returns the remainder.
  uint32_t Divide(uint32_t divisor) {
    uint64_t remainder = 0;
    for (size_t i = size_; i-- > 0;) {
      const uint64_t current = (remainder << 32) | limbs_[i];
      limbs_[i] = static_cast<uint32_t>(current / divisor);
      remainder = current % divisor;
    }
    Trim();
    return static_cast<uint32_t>(remainder);
  }

 private:
  static constexpr size_t kLimbs = 40;

  bool Bit(unsigned index) const {
    const size_t limb = index / 32;
    return limb < size_ && ((limbs_[limb] >> (index % 32)) & 1) != 0;
  }
  void AddOne() {
    for (size_t i = 0; i < size_; ++i) {
      if (++limbs_[i] != 0) return;
    }
    limbs_[size_++] = 1;
  }
  void Trim() {
    while (size_ > 0 && limbs_[size_ - 1] == 0) --size_;
  }

  uint32_t limbs_[kLimbs] = {};
  size_t size_ = 0;
};

// The digits of a finite, non-negative `value` times 10^6, rounded to the
// nearest integer (ties to even), written backwards from `end`; returns
// where they begin. The value is exactly mantissa * 2^exponent, so the
// product is exact before the one rounding.
char* MillionthsBackwards(double value, char* end) {
  int exponent = 0;
  const double fraction = std::frexp(value, &exponent);  // value = fraction * 2^exponent
  // 53 bits of mantissa as an integer: value = mantissa * 2^(exponent - 53).
  const uint64_t mantissa = static_cast<uint64_t>(std::ldexp(fraction, 53));
  const int shift = exponent - 53;
  BigNumber number(mantissa);
  number.Multiply(1000000);
  if (shift >= 0) {
    number.ShiftLeft(static_cast<unsigned>(shift));
  } else {
    number.ShiftRightRounded(static_cast<unsigned>(-shift));
  }
  char* p = end;
  do {
    uint32_t chunk = number.Divide(1000000000);
    // Nine digits per chunk, except the leading one, which keeps no zeros.
    for (int i = 0; i < 9 && (chunk != 0 || !number.IsZero()); ++i) {
      *--p = static_cast<char>('0' + chunk % 10);
      chunk /= 10;
    }
  } while (!number.IsZero());
  return p;
}

FormattedText Literal(const char* text) {
  FormattedText result;
  const size_t length = std::strlen(text);
  std::memcpy(result.Begin(), text, length);
  result.SetEnd(result.Begin() + length);
  return result;
}

}  // namespace

FormattedText IntegerText(int64_t value) {
  FormattedText text;
  text.SetEnd(std::to_chars(text.Begin(), text.End(), value).ptr);
  return text;
}

FormattedText RealText(double value) {
  if (std::isnan(value)) return Literal("nan");
  if (std::isinf(value)) return Literal(value < 0 ? "-inf" : "inf");
  // The exact value rounded to millionths, then the point put before the
  // last six digits. FormattedText::kCapacity is room enough for the
  // largest double.
  char digits[FormattedText::kCapacity];
  char* const end = digits + sizeof digits;
  const char* first = MillionthsBackwards(std::fabs(value), end);
  size_t count = static_cast<size_t>(end - first);
  FormattedText text;
  char* out = text.Begin();
  if (std::signbit(value)) *out++ = '-';
  if (count <= 6) {
    *out++ = '0';
    *out++ = '.';
    for (size_t i = count; i < 6; ++i) *out++ = '0';
  } else {
    std::memcpy(out, first, count - 6);
    out += count - 6;
    first += count - 6;
    count = 6;
    *out++ = '.';
  }
  std::memcpy(out, first, count);
  text.SetEnd(out + count);
  return text;
}

FormattedText CurrencyText(int64_t units) {
  // Worked on the magnitude as unsigned, so the most negative amount has one.
  const bool negative = units < 0;
  const uint64_t magnitude =
      negative ? 0 - static_cast<uint64_t>(units) : static_cast<uint64_t>(units);
  const uint64_t fraction = magnitude % 10000;
  FormattedText text;
  char* end = text.Begin();
  if (negative) *end++ = '-';
  end = std::to_chars(end, text.End(), magnitude / 10000).ptr;
  *end++ = '.';
  end[0] = static_cast<char>('0' + fraction / 1000);
  end[1] = static_cast<char>('0' + fraction / 100 % 10);
  end[2] = static_cast<char>('0' + fraction / 10 % 10);
  end[3] = static_cast<char>('0' + fraction % 10);
  text.SetEnd(end + 4);
  return text;
}

}  // namespace pelorin
