/*
 * Reads the system's local date and derives from it the day number, the date text and the overflow
 * mark of a run.
 */
#include "calendar/clock.h"

#include <ctime>

#include "base/int_text.h"

namespace harrowix {

CalendarDate SystemClock::localDate() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return CalendarDate{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

Today today(Clock& clock) {
  CalendarDate date = clock.localDate();
  Today result;
  const int64_t exact = exactDayNumberOf(date.month, date.day, date.year - 1900);
  result.dayNumber = wrap16(exact);
  // Tests the exact count, since the wrapped one can never exceed 32767.
  result.pastLastDay = exact > kLastDayNumber;
  result.text = formatDateText(date.month, date.day, date.year);
  return result;
}

}  // namespace harrowix
