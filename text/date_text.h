// Automation dates as ISO 8601 text.
//
// An Automation date is a count of days since 1899-12-30 00:00, the time of
// day in the fraction. Before that day the integer part still names the day
// and the fraction counts forward from that day's midnight: -1.25 is
// 1899-12-29 06:00, not 1899-12-28 18:00. Only the years 100 to 9999 are
// dates, as in Automation itself.
#pragma once

#include <string_view>

#include "text/formatted_text.h"

namespace pelorin {

// Reads "YYYY-MM-DD", "YYYY-MM-DDTHH:MM:SS" or the same with a space in
// place of the T, into `date`. Returns false, `date` untouched, for any other
// text, a day or time that does not exist, or a year outside 100 to 9999.
bool ParseDateText(std::string_view text, double& date);

// Writes `date` as "YYYY-MM-DDTHH:MM:SS", rounded to the nearest second.
// Returns false, `text` untouched, when the date is not finite or falls
// outside the years 100 to 9999. Allocates nothing.
bool FormatDateText(double date, FormattedText& text);

}  // namespace pelorin
