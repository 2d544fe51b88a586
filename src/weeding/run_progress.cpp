#include "weeding/run_progress.h"

namespace harrowix {

std::string runProgress(StopOp op, size_t usersWeeded) {
  switch (op) {
    case StopOp::kInterrupted:
      if (usersWeeded == 0) return "; no user was weeded";
      return " after " + std::to_string(usersWeeded) + (usersWeeded == 1 ? " user" : " users") +
             " weeded; the index and the user count agree with them";
    case StopOp::kTooLarge:
      return usersWeeded > 0 ? "; the users before them were weeded, and the index and the user "
                               "count agree with them"
                             : kNothingWeeded;
    default:
      return "";
  }
}

}  // namespace harrowix
