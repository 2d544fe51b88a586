#include "calendar/day_number.h"

#include <algorithm>
#include <cstdio>

#include "base/int_text.h"

namespace harrowix {

namespace {

constexpr int kMonthsPerYear = 12;
// The days of each month, January to December, in a year that is not a leap year.
constexpr int kMonthLengths[kMonthsPerYear] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
// The days of the first k months, k = 0 to 12, in a year that is not a leap year.
struct MonthStarts {
  int days[kMonthsPerYear + 1];
};
constexpr MonthStarts makeMonthStarts() {
  MonthStarts starts{};
  for (int m = 0; m < kMonthsPerYear; ++m)
    starts.days[m + 1] = starts.days[m] + kMonthLengths[m];
  return starts;
}
constexpr MonthStarts kDaysBeforeMonth = makeMonthStarts();
constexpr int64_t kEpochYear = 1985;
constexpr int64_t kYearBase = 1900;
// The last year with four digits.
constexpr int64_t kLastIsoYear = 9999;

// Leap years from year 1 up to and including `year` (year >= 0).
int64_t leapYearsThrough(int64_t year) {
  return year / 4 - year / 100 + year / 400;
}

}  // namespace

bool isLeapYear(int64_t year) {
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

int daysInMonth(int month, int64_t year) {
  if (month < 1 || month > kMonthsPerYear) return 0;
  return kMonthLengths[month - 1] + (month == 2 && isLeapYear(year) ? 1 : 0);
}

DayNumber dayNumberOf(int32_t month, int32_t day, int32_t yy) {
  return wrap16(exactDayNumberOf(month, day, yy));
}

int64_t exactDayNumberOf(int32_t month, int32_t day, int32_t yy) {
  const int64_t year = static_cast<int64_t>(yy) + kYearBase;
  if (year < kEpochYear) return 0;
  // The lengths of the years 1985 to year - 1, in closed form so that a huge
  // year costs no more than a small one.
  int64_t days =
      365 * (year - kEpochYear) + leapYearsThrough(year - 1) - leapYearsThrough(kEpochYear - 1);
  // Months beyond December contribute nothing more than the twelve of the year.
  // Formed in 64 bits: the lowest 32-bit month has no month before it.
  const int64_t lastFullMonth = std::min<int64_t>(static_cast<int64_t>(month) - 1, kMonthsPerYear);
  if (lastFullMonth > 0) {
    days += kDaysBeforeMonth.days[lastFullMonth];
    if (lastFullMonth >= 2 && isLeapYear(year)) ++days;  // February was full
  }
  days += static_cast<int64_t>(day) - 1;
  return days;
}

DateText formatDateText(int month, int day, int year) {
  return std::to_string(month) + "/" + std::to_string(day) + "/" +
         std::to_string(static_cast<int64_t>(year) - kYearBase);
}

StoredDate parseStoredDate(std::string_view text) {
  StoredDate date;
  size_t i = 0;
  // One "/"-separated token, skipping leading separators; returns false when
  // nothing is left. *next is just past the separator that ended the token.
  auto token = [&](std::string_view* out) {
    while (i < text.size() && text[i] == '/')
      ++i;
    if (i >= text.size()) return false;
    size_t start = i;
    while (i < text.size() && text[i] != '/')
      ++i;
    *out = text.substr(start, i - start);
    if (i < text.size()) ++i;
    return true;
  };
  std::string_view part;
  if (!token(&part)) return date;
  date.month = decimalToInt(part);
  if (!token(&part)) return date;
  date.day = decimalToInt(part);
  if (i < text.size()) date.yy = decimalToInt(text.substr(i));
  return date;
}

std::string isoDateOf(const StoredDate& date) {
  const int64_t year = static_cast<int64_t>(date.yy) + kYearBase;
  if (year < kEpochYear || year > kLastIsoYear) return "";
  if (date.day < 1 || date.day > daysInMonth(date.month, year)) return "";
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", static_cast<int>(year), date.month, date.day);
  return text;
}

}  // namespace harrowix
