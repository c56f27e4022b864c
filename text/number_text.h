// Decimal texts of numeric results: plain ASCII, no leading spaces, no plus
// sign, no thousands separators, a period as the decimal point. None
// allocates or fails.
#pragma once

#include <cstdint>

#include "text/formatted_text.h"

namespace pelorin {

// The value in decimal, as "%d" would give it for a 64-bit integer.
FormattedText IntegerText(int64_t value);

// Fixed notation with six fraction digits, the text "%f" gives for a finite
// value, produced without the C runtime's formatter (locale-free, exact).
// Infinities give "inf" and "-inf", every NaN "nan".
FormattedText RealText(double value);

// A currency amount held as units of 1/10000: its exact decimal with four
// fraction digits, e.g. -123400 gives "-12.3400".
FormattedText CurrencyText(int64_t units);

}  // namespace pelorin
