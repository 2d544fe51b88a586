// What the program reads from one user record: the facts the weeding
// decision and the report work from.
#pragma once

#include <cstdint>
#include <string>

#include "bbsfiles/record_view.h"
#include "calendar/day_number.h"

namespace harrowix {

struct UserFacts {
  std::string name;
  std::string lastOnDate;  // the stored text
  DayNumber lastOnDay = 0;
  int16_t inactivityDays = 0;  // today minus the last-on day, in 16 bits
  bool isProtected = false;
  bool deleted = false;
};

// The facts of a user record, read from its first user::kFactsBytes alone:
// `record` may be just those bytes, where they lie.
UserFacts readUserFacts(RecordView record, DayNumber today);

}  // namespace harrowix
