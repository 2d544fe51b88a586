// What the program reads from one user record, and the rule that decides
// whether a user is a candidate for weeding. The weeding run and the report
// both decide through these functions.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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

UserFacts readUserFacts(const std::vector<uint8_t>& record, DayNumber today);

// A candidate has been inactive for more days than the threshold.
bool isCandidate(const UserFacts& user, int16_t weedThreshold);

// Whether a run without questions weeds the user: a candidate neither
// protected nor deleted.
bool weedsWithoutAsking(const UserFacts& user, int16_t weedThreshold);

}  // namespace harrowix
