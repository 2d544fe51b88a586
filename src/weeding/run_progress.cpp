/*
 * Words the end of a stop's line, choosing by the kind of stop and by whether any user had been
 * weeded yet.
 */
#include "weeding/run_progress.h"

namespace harrowix {

namespace {

std::string users(size_t n) {
  return std::to_string(n) + (n == 1 ? " user" : " users");
}

constexpr char kUndoHint[] = "; harrowix-undo puts them back";

}  // namespace

std::string runProgress(StopOp op, size_t usersWeeded) {
  switch (op) {
    case StopOp::kInterrupted:
    case StopOp::kNoAnswer:
      // With no user weeded, an interrupt still says so, while a missing answer adds nothing.
      if (usersWeeded == 0) return op == StopOp::kInterrupted ? "; no user was weeded" : "";
      return " after " + users(usersWeeded) +
             " weeded; the index and the user count agree with them" + kUndoHint;
    case StopOp::kTooLarge:
      return usersWeeded > 0 ? std::string(
                                   "; the users before them were weeded, and the index "
                                   "and the user count agree with them") +
                                   kUndoHint
                             : kNothingWeeded;
    case StopOp::kUsage:
    case StopOp::kAborted:
      return "";
    default:
      if (usersWeeded == 0) return "";
      // Three users give "; 3 users had been weeded before the stop" and the hint, with no word on
      // the index or the count.
      return "; " + users(usersWeeded) + " had been weeded before the stop" + kUndoHint;
  }
}

}  // namespace harrowix
