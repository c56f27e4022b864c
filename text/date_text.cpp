#include "text/date_text.h"

#include <cmath>
#include <cstdint>

#include "text/double_rounding.h"

namespace pelorin {
namespace {

constexpr int kSecondsPerDay = 86400;
constexpr int kFirstYear = 100;
constexpr int kLastYear = 9999;

struct CivilDate {
  int year;
  int month;
  int day;
};

// Days from 1970-01-01 in the proleptic Gregorian calendar, for years from 1
// on (the era arithmetic of Howard Hinnant's days_from_civil).
constexpr int64_t DaysFromCivil(CivilDate date) {
  const int64_t y = date.year - (date.month <= 2 ? 1 : 0);
  const int64_t era = y / 400;
  const int64_t yearOfEra = y - era * 400;
  const int64_t monthFromMarch = date.month > 2 ? date.month - 3 : date.month + 9;
  const int64_t dayOfYear = (153 * monthFromMarch + 2) / 5 + date.day - 1;
  const int64_t dayOfEra =
      yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

// The inverse of DaysFromCivil, for days from 0001-03-01 on.
CivilDate CivilFromDays(int64_t days) {
  days += 719468;
  const int64_t era = days / 146097;
  const int64_t dayOfEra = days - era * 146097;
  const int64_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const int64_t dayOfYear =
      dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const int64_t monthFromMarch = (5 * dayOfYear + 2) / 153;
  const int day = static_cast<int>(dayOfYear - (153 * monthFromMarch + 2) / 5 + 1);
  const int month = static_cast<int>(
      monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9);
  const int year = static_cast<int>(yearOfEra + era * 400 + (month <= 2 ? 1 : 0));
  return {year, month, day};
}

constexpr int64_t kAutomationEpoch = DaysFromCivil({1899, 12, 30});

bool IsLeapYear(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(int year, int month) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Reads `count` decimal digits at `position`; false if any is not a digit.
bool ReadDigits(std::string_view text, size_t position, size_t count, int& value) {
  value = 0;
  for (size_t i = position; i < position + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}

// Writes `count` digits of `value` at `out` and returns the position after
// them.
char* PutDigits(char* out, int value, int count) {
  for (int i = count - 1; i >= 0; --i) {
    out[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  return out + count;
}

}  // namespace

bool ParseDateText(std::string_view text, double& date) {
  if (text.size() != 10 && text.size() != 19) return false;
  CivilDate civil{};
  if (!ReadDigits(text, 0, 4, civil.year) || text[4] != '-' ||
      !ReadDigits(text, 5, 2, civil.month) || text[7] != '-' ||
      !ReadDigits(text, 8, 2, civil.day)) {
    return false;
  }
  int hour = 0, minute = 0, second = 0;
  if (text.size() == 19 &&
      ((text[10] != 'T' && text[10] != ' ') || !ReadDigits(text, 11, 2, hour) ||
       text[13] != ':' || !ReadDigits(text, 14, 2, minute) || text[16] != ':' ||
       !ReadDigits(text, 17, 2, second))) {
    return false;
  }
  if (civil.year < kFirstYear || civil.month < 1 || civil.month > 12 ||
      civil.day < 1 || civil.day > DaysInMonth(civil.year, civil.month) ||
      hour > 23 || minute > 59 || second > 59) {
    return false;
  }
  const int64_t day = DaysFromCivil(civil) - kAutomationEpoch;
  const DoubleRounding rounding;
  const double fraction =
      (hour * 3600 + minute * 60 + second) / static_cast<double>(kSecondsPerDay);
  date = static_cast<double>(day) + (day < 0 ? -fraction : fraction);
  return true;
}

bool FormatDateText(double date, FormattedText& text) {
  const DoubleRounding rounding;
  // Far outside the years that have a text form; also keeps the integer
  // conversion below in range.
  if (!(date > -1e6 && date < 1e7)) return false;
  const double whole = std::trunc(date);
  int64_t day = static_cast<int64_t>(whole);
  int64_t seconds = std::llround(std::fabs(date - whole) * kSecondsPerDay);
  if (seconds == kSecondsPerDay) {
    // Rounded up to the next midnight, which is the next day on either side
    // of the epoch.
    ++day;
    seconds = 0;
  }
  const CivilDate civil = CivilFromDays(day + kAutomationEpoch);
  if (civil.year < kFirstYear || civil.year > kLastYear) return false;

  char* out = PutDigits(text.Begin(), civil.year, 4);
  *out++ = '-';
  out = PutDigits(out, civil.month, 2);
  *out++ = '-';
  out = PutDigits(out, civil.day, 2);
  *out++ = 'T';
  out = PutDigits(out, static_cast<int>(seconds / 3600), 2);
  *out++ = ':';
  out = PutDigits(out, static_cast<int>(seconds / 60 % 60), 2);
  *out++ = ':';
  out = PutDigits(out, static_cast<int>(seconds % 60), 2);
  text.SetEnd(out);
  return true;
}

}  // namespace pelorin
