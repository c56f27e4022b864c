// Fuzzes the date texts against the standard library's own calendar, an
// independent reference for which days exist and how many days lie between
// two of them:
// - ParseDateText accepts exactly the three forms with a day that exists in
//   the years 100 to 9999 and a time of day within 23:59:59, and gives that
//   day's Automation day number plus the time as a fraction (counted
//   backwards before the epoch);
// - an accepted text is written back by FormatDateText in its T form, and
//   that reads as the same date;
// - the input's first eight bytes as a double are written or refused
//   without a sanitizer finding, and a written text reads back as a date
//   whose text is that text.
// The parser is given a view of exactly the input's bytes, with nothing
// after them.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "text/date_text.h"
#include "tests/native/fuzz_check.h"

namespace {

bool Digits(std::string_view text, size_t at, size_t count, int& value) {
  value = 0;
  for (size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}

// The reference reading: the day number and fraction, or false.
bool Reference(std::string_view text, double& date) {
  using namespace std::chrono;
  if (text.size() != 10 && text.size() != 19) return false;
  int y, m, d, hh = 0, mm = 0, ss = 0;
  if (!Digits(text, 0, 4, y) || text[4] != '-' || !Digits(text, 5, 2, m) || text[7] != '-' ||
      !Digits(text, 8, 2, d)) {
    return false;
  }
  if (text.size() == 19) {
    if (text[10] != 'T' && text[10] != ' ') return false;
    if (!Digits(text, 11, 2, hh) || text[13] != ':' || !Digits(text, 14, 2, mm) ||
        text[16] != ':' || !Digits(text, 17, 2, ss)) {
      return false;
    }
  }
  const year_month_day day{year{y}, month{static_cast<unsigned>(m)},
                           std::chrono::day{static_cast<unsigned>(d)}};
  if (!day.ok() || y < 100 || hh > 23 || mm > 59 || ss > 59) return false;
  const auto number = (sys_days{day} - sys_days{year{1899} / 12 / 30}).count();
  const double fraction = (hh * 3600 + mm * 60 + ss) / 86400.0;
  date = static_cast<double>(number) + (number < 0 ? -fraction : fraction);
  return true;
}

bool Same(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

void FuzzText(std::string_view text) {
  double date = 12345.0;
  const bool accepted = pelorin::ParseDateText(text, date);
  double expected = 0;
  const bool valid = Reference(text, expected);
  CHECK(accepted == valid);
  if (!accepted) {
    CHECK(Same(date, 12345.0));
    return;
  }
  CHECK(Same(date, expected));
  pelorin::FormattedText formatted;
  CHECK(pelorin::FormatDateText(date, formatted));
  const std::string written(formatted.View());
  std::string canonical(text);
  if (canonical.size() == 10) canonical += "T00:00:00";
  canonical[10] = 'T';
  CHECK(written == canonical);
  double again = 0;
  CHECK(pelorin::ParseDateText(written, again));
  CHECK(Same(again, date));
}

void FuzzNumber(const uint8_t* data, size_t size) {
  if (size < sizeof(double)) return;
  double date;
  std::memcpy(&date, data, sizeof date);
  pelorin::FormattedText formatted;
  const char kUntouched[] = "untouched";
  std::memcpy(formatted.Begin(), kUntouched, sizeof kUntouched - 1);
  formatted.SetEnd(formatted.Begin() + sizeof kUntouched - 1);
  if (!pelorin::FormatDateText(date, formatted)) {
    CHECK(formatted.View() == kUntouched);
    return;
  }
  const std::string written(formatted.View());
  CHECK(written.size() == 19);
  double read = 0;
  CHECK(pelorin::ParseDateText(written, read));
  // Days between -1 and 0 write as the epoch's day, so the text, not the
  // number, is what comes back.
  pelorin::FormattedText again;
  CHECK(pelorin::FormatDateText(read, again));
  CHECK(again.View() == written);
  CHECK(std::fabs(std::trunc(read) - std::trunc(date)) <= 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzText(std::string_view(reinterpret_cast<const char*>(data), size));
  FuzzNumber(data, size);
  return 0;
}
