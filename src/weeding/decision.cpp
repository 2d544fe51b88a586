#include "weeding/decision.h"

namespace harrowix {

Outcome decideUser(const UserFacts& user, const RunOptions& options, WeedAnswer answer) {
  // A candidate has been inactive for more days than the threshold.
  if (user.inactivityDays <= options.weedThreshold) return Outcome::kNotCandidate;
  // The first row that fits: protection wins over the deleted bit.
  if (user.isProtected) return Outcome::kProtected;
  if (user.deleted) return Outcome::kAlreadyWeeded;
  if (answer == WeedAnswer::kNotAsked && options.ask) return Outcome::kAsk;
  return answer == WeedAnswer::kNo ? Outcome::kSpared : Outcome::kWeed;
}

}  // namespace harrowix
