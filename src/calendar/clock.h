// Today's date from the system, behind an interface so tests can fix it.
#pragma once

#include "calendar/day_number.h"

namespace harrowix {

struct CalendarDate {
  int year = 1985;
  int month = 1;
  int day = 1;
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual CalendarDate localDate() = 0;
};

// The local calendar date of the system.
class SystemClock : public Clock {
 public:
  CalendarDate localDate() override;
};

struct Today {
  DayNumber dayNumber = 0;
  DateText text;
  // The date lies past the last day a 16-bit day number holds, so dayNumber
  // has wrapped.
  bool pastLastDay = false;
};

// Today's day number and date text, taken once for the whole run.
Today today(Clock& clock);

}  // namespace harrowix
