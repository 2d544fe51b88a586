// Day numbers counted from 1 January 1985, the short date text and the
// MM/DD/YY dates stored in user records.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace harrowix {

// Whole days since 1 January 1985 (day 0), 16-bit signed. Every date before
// 1985 is day 0.
using DayNumber = int16_t;

// Month, day and year minus 1900, such as 3/5/92 or 1/1/105.
using DateText = std::string;

bool isLeapYear(int64_t year);

// Length of a month (1 to 12) from the month-length text, plus one for
// February of a leap year. A month outside 1 to 12 has no length: 0.
int daysInMonth(int month, int64_t year);

// yy is the year minus 1900. Month and day are not limited to their ranges:
// day 0 is the day before the first, months 0 and 1 add no month lengths, and
// months 13 and above add the twelve month lengths of their year and nothing
// more. The sum is formed exactly and held in 16 bits.
DayNumber dayNumberOf(int32_t month, int32_t day, int32_t yy);

// The same count before it is held in 16 bits.
int64_t exactDayNumberOf(int32_t month, int32_t day, int32_t yy);

// The last day a 16-bit day number holds: 9/18/174 (18 September 2074).
constexpr int64_t kLastDayNumber = 32767;

// year is the full year; the text carries year minus 1900.
DateText formatDateText(int month, int day, int year);

struct StoredDate {
  int32_t month = 0;
  int32_t day = 0;
  int32_t yy = 0;
};

// Splits MM/DD/YY: "/" separates the parts, leading "/" before the month and
// before the day are skipped, the year is all that is left after the day's
// "/". Each part is converted as a decimal integer; a missing part is 0.
StoredDate parseStoredDate(std::string_view text);

// The date as YYYY-MM-DD (ISO 8601), or empty unless it is a real calendar
// date from 1985 to 9999: a month of 1 to 12 and a day that month has.
std::string isoDateOf(const StoredDate& date);

}  // namespace harrowix
