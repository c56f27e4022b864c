// The decimal texts of numeric results at the extremes of their types, where
// a buffer too short would be written past.
#include "text/number_text.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace pelorin {
namespace {

TEST(NumberText, Integers) {
  EXPECT_EQ(IntegerText(0), "0");
  EXPECT_EQ(IntegerText(-5), "-5");
  EXPECT_EQ(IntegerText(INT64_MAX), "9223372036854775807");
  EXPECT_EQ(IntegerText(INT64_MIN), "-9223372036854775808");
}

TEST(NumberText, RealsInFixedNotation) {
  EXPECT_EQ(RealText(2.5), "2.500000");
  EXPECT_EQ(RealText(-0.0), "-0.000000");
  EXPECT_EQ(RealText(0.0000004), "0.000000");
  EXPECT_EQ(RealText(DBL_MIN), "0.000000");
  EXPECT_EQ(RealText(std::numeric_limits<double>::denorm_min()), "0.000000");
  EXPECT_EQ(RealText(std::numeric_limits<double>::infinity()), "inf");
  EXPECT_EQ(RealText(-std::numeric_limits<double>::infinity()), "-inf");
  EXPECT_EQ(RealText(std::nan("")), "nan");
  // The longest texts: 309 integer digits, the sign, the point and six
  // decimals.
  for (double value : {DBL_MAX, -DBL_MAX}) {
    const std::string text = RealText(value);
    EXPECT_EQ(text.size(), (value < 0 ? 1u : 0u) + 309u + 7u) << text.substr(0, 20);
    EXPECT_EQ(text.substr(text.size() - 7), ".000000");
    EXPECT_EQ(text.substr(value < 0 ? 1 : 0, 6), "179769");
  }
}

TEST(NumberText, CurrencyWithFourDecimals) {
  EXPECT_EQ(CurrencyText(-123400), "-12.3400");
  EXPECT_EQ(CurrencyText(-5), "-0.0005");
  EXPECT_EQ(CurrencyText(0), "0.0000");
  EXPECT_EQ(CurrencyText(INT64_MAX), "922337203685477.5807");
  EXPECT_EQ(CurrencyText(INT64_MIN), "-922337203685477.5808");
}

}  // namespace
}  // namespace pelorin
