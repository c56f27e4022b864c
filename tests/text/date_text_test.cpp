// ISO 8601 date texts: read and written back, and (under Windows) checked
// against oleaut32's own conversions between Automation dates and calendar
// times. The texts are read from blocks that end where they end.
#include "text/date_text.h"

#include <string>

#include <gtest/gtest.h>

#include "tests/text/exact_text.h"

#ifdef _WIN32
#include <windows.h>
#include <oleauto.h>
#endif

namespace pelorin {
namespace {

using test::ExactBytes;

#ifdef _WIN32
// Day of week and milliseconds stay zero from the initialiser, so the times handed to oleaut32 are
// whole seconds.
SYSTEMTIME Civil(WORD year, WORD month, WORD day, WORD hour, WORD minute, WORD second) {
  SYSTEMTIME time = {};
  time.wYear = year;
  time.wMonth = month;
  time.wDay = day;
  time.wHour = hour;
  time.wMinute = minute;
  time.wSecond = second;
  return time;
}

#endif

// Chosen at the turns of the calendar: both ends of the year range 100 to 9999, a leap century
// (1600, 2000) and a common one (1900), and times before day 0, where 1899-12-29T06:00:00 is
// -1.25.
const char* const kTexts[] = {
    "0100-01-01T00:00:00", "0100-03-01T12:34:56", "1600-02-29T23:59:59",
    "1752-09-14T01:02:03", "1899-12-28T18:00:00", "1899-12-29T06:00:00",
    "1899-12-29T23:59:59", "1899-12-30T00:00:00", "1899-12-30T00:00:01",
    "1900-02-28T12:00:00", "1900-03-01T00:00:00", "1970-01-01T00:00:00",
    "2000-02-29T18:30:15", "2023-03-15T12:00:00", "2100-12-31T23:59:59",
    "9999-12-31T23:59:59",
};

// Every text writes back to itself.
TEST(DateTextTest, TextsComeBackAsTheyWere) {
  for (const char* text : kTexts) {
    SCOPED_TRACE(text);
    double date = 0;
    ASSERT_TRUE(ParseDateText(ExactBytes(text), date));
    FormattedText written;
    ASSERT_TRUE(FormatDateText(date, written));
    EXPECT_EQ(written.View(), text);
  }
}

#ifdef _WIN32
// Every text reads as the day number oleaut32 gives the same calendar time.
TEST(DateTextTest, AgreesWithAutomationBothWays) {
  for (const char* text : kTexts) {
    SCOPED_TRACE(text);
    double date = 0;
    ASSERT_TRUE(ParseDateText(ExactBytes(text), date));
    const std::string t(text);
    // The fields sit at fixed offsets, so each text here must keep the full 19-character form with
    // its time.
    const SYSTEMTIME civil =
        Civil(std::stoi(t.substr(0, 4)), std::stoi(t.substr(5, 2)),
              std::stoi(t.substr(8, 2)), std::stoi(t.substr(11, 2)),
              std::stoi(t.substr(14, 2)), std::stoi(t.substr(17, 2)));
    // The conversion takes a non-const pointer; civil stays untouched for the comparisons below.
    SYSTEMTIME copy = civil;
    double expected = 0;
    ASSERT_TRUE(SystemTimeToVariantTime(&copy, &expected));
    // 1e-9 of a day is under 0.1 ms, yet about two steps of a double near day 2958465, so rounding
    // passes and a wrong second does not.
    EXPECT_NEAR(date, expected, 1e-9);

    SYSTEMTIME back = {};
    ASSERT_TRUE(VariantTimeToSystemTime(date, &back));
    EXPECT_EQ(back.wYear, civil.wYear);
    EXPECT_EQ(back.wMonth, civil.wMonth);
    EXPECT_EQ(back.wDay, civil.wDay);
    // Compared as one second of the day, 18:30:15 being 66615.
    EXPECT_EQ(back.wHour * 3600 + back.wMinute * 60 + back.wSecond,
              civil.wHour * 3600 + civil.wMinute * 60 + civil.wSecond);
  }
}
#endif

TEST(DateTextTest, DateOnlyAndSpaceForms) {
  double date = -1;
  ASSERT_TRUE(ParseDateText(ExactBytes("2023-03-15"), date));
  // Exact equality holds because 45000 and -1.25 are both exact doubles.
  EXPECT_EQ(date, 45000.0);
  ASSERT_TRUE(ParseDateText(ExactBytes("1899-12-29 06:00:00"), date));
  EXPECT_EQ(date, -1.25);
}

// Some texts have an accepted length, such as "+023-03-15" and the one with hour "-1", so a length
// check alone would not refuse them.
TEST(DateTextTest, RejectsOtherTexts) {
  for (const char* text :
       {"", "2023-03-15T", "2023-03-15T12:00", "2023-03-15t12:00:00",
        "2023/03/15", "+023-03-15", "2023-03-15T12:00:00.5", " 2023-03-15",
        "2023-02-29", "2023-04-31", "0000-01-01", "0099-12-31",
        "2023-03-15T23:59:60", "2023-03-15T-1:00:00"}) {
    // A value no parse should produce here, showing that a refusal leaves the caller's date
    // unchanged.
    double date = 123;
    EXPECT_FALSE(ParseDateText(ExactBytes(text), date)) << text;
    EXPECT_EQ(date, 123);
  }
}

}  // namespace
}  // namespace pelorin
