// The decimal texts of numeric results at the extremes of their types, where
// a buffer too short would be written past.
#include "text/number_text.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include <gtest/gtest.h>

namespace pelorin {
namespace {

std::string Text(const FormattedText& text) { return std::string(text.View()); }

// The nearest double to `mantissa` * 2^`exponent`, with any sign.
double Make(int64_t mantissa, int exponent) { return std::ldexp(static_cast<double>(mantissa), exponent); }

TEST(NumberText, Integers) {
  EXPECT_EQ(Text(IntegerText(0)), "0");
  EXPECT_EQ(Text(IntegerText(-5)), "-5");
  EXPECT_EQ(Text(IntegerText(INT64_MAX)), "9223372036854775807");
  EXPECT_EQ(Text(IntegerText(INT64_MIN)), "-9223372036854775808");
}

TEST(NumberText, RealsInFixedNotation) {
  EXPECT_EQ(Text(RealText(2.5)), "2.500000");
  EXPECT_EQ(Text(RealText(-0.0)), "-0.000000");
  EXPECT_EQ(Text(RealText(0.0000004)), "0.000000");
  EXPECT_EQ(Text(RealText(DBL_MIN)), "0.000000");
  EXPECT_EQ(Text(RealText(std::numeric_limits<double>::denorm_min())), "0.000000");
  EXPECT_EQ(Text(RealText(std::numeric_limits<double>::infinity())), "inf");
  EXPECT_EQ(Text(RealText(-std::numeric_limits<double>::infinity())), "-inf");
  EXPECT_EQ(Text(RealText(std::nan(""))), "nan");
  // The longest texts: 309 integer digits, the sign, the point and six
  // decimals.
  for (double value : {DBL_MAX, -DBL_MAX}) {
    const std::string text = Text(RealText(value));
    EXPECT_EQ(text.size(), (value < 0 ? 1u : 0u) + 309u + 7u) << text.substr(0, 20);
    EXPECT_EQ(text.substr(text.size() - 7), ".000000");
    EXPECT_EQ(text.substr(value < 0 ? 1 : 0, 6), "179769");
  }
}

// The exact value rounded to six decimals, ties to even: where the seventh
// decimal is exactly 5, the sixth decides (these are all exact doubles).
TEST(NumberText, RealsRoundToNearestWithTiesToEven) {
  const struct {
    double value;
    const char* text;
  } rows[] = {
      {0.0078125, "0.007812"},        // 2^-7: ...812|5 down to even
      {0.0234375, "0.023438"},        // 3 * 2^-7: ...437|5 up to even
      {-0.0078125, "-0.007812"},
      {0.00000050000000000000004, "0.000001"},  // just above the tie
      {0.0000005, "0.000000"},        // the double just below half a millionth
      {1.0 / 3, "0.333333"},
      {2.0 / 3, "0.666667"},
      {0.9999995, "1.000000"},        // the double is just above the tie
      {9.9999995, "9.999999"},        // and this one just below it
      {-1e-9, "-0.000000"},
      {1e15, "1000000000000000.000000"},
      {9007199254740993.0, "9007199254740992.000000"},
      {Make(1, 100), "1267650600228229401496703205376.000000"},
      {123456.789, "123456.789000"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(Text(RealText(row.value)), row.text);
  }
}

#ifndef _WIN32
// Natively the C library's "%f" is exact, and it is the reference: random
// doubles over the whole exponent range, subnormals included.
TEST(NumberText, RealsMatchTheCLibrary) {
  std::mt19937_64 random(20261225);
  char expected[400];
  for (int i = 0; i < 200000; ++i) {
    uint64_t bits = random();
    if (i % 4 == 0) bits &= 0x800FFFFFFFFFFFFFull | (uint64_t{random() % 40 + 1003} << 52);
    double value;
    std::memcpy(&value, &bits, sizeof value);
    if (!std::isfinite(value)) continue;
    std::snprintf(expected, sizeof expected, "%f", value);
    ASSERT_EQ(Text(RealText(value)), expected) << std::hexfloat << value;
  }
}
#endif

TEST(NumberText, CurrencyWithFourDecimals) {
  EXPECT_EQ(Text(CurrencyText(-123400)), "-12.3400");
  EXPECT_EQ(Text(CurrencyText(-5)), "-0.0005");
  EXPECT_EQ(Text(CurrencyText(0)), "0.0000");
  EXPECT_EQ(Text(CurrencyText(INT64_MAX)), "922337203685477.5807");
  EXPECT_EQ(Text(CurrencyText(INT64_MIN)), "-922337203685477.5808");
}

}  // namespace
}  // namespace pelorin
