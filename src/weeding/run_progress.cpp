#include "weeding/run_progress.h"

namespace harrowix {

namespace {

std::string users(size_t n) {
  return std::to_string(n) + (n == 1 ? " user" : " users");
}

constexpr char kUndoHint[] = "; harrowix-undo puts them back";
constexpr char kNoUserWeeded[] = "; no user was weeded";

// "1 user of the run of 3/15/126 that was cut short"
std::string usersOfRun(size_t n, const FinishingProgress& finishing) {
  return (n == 0 ? std::string("no user") : users(n)) + " of the run of " + finishing.runDate +
         " that was cut short";
}

// A stop while the run finished the one cut short before it.
std::string finishingStopped(const FinishingProgress& finishing) {
  const size_t n = finishing.usersWeeded;
  return "; " + usersOfRun(n, finishing) + (n == 1 ? " was" : " were") +
         " weeded in finishing it before the stop; the next harrowix run finishes " +
         (n == 0 ? "it" : "the rest");
}

// What the run says of its own users, made true of the users it weeded in
// finishing the run before: they are none of its own.
std::string afterFinishing(const std::string& own, const FinishingProgress& finishing) {
  const size_t n = finishing.usersWeeded;
  std::string mine;
  if (own == kNoUserWeeded)
    mine = "; no user of its own was weeded";
  else if (own == kNothingWeeded)
    mine = "; nothing of its own was weeded";
  else
    return own;
  return mine + ", and " + usersOfRun(n, finishing) + (n == 1 ? " was" : " were") +
         " weeded in finishing it";
}

}  // namespace

std::string runProgress(StopOp op, size_t usersWeeded) {
  switch (op) {
    case StopOp::kInterrupted:
    case StopOp::kNoAnswer:
      if (usersWeeded == 0) return op == StopOp::kInterrupted ? kNoUserWeeded : "";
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
      return "; " + users(usersWeeded) + " had been weeded before the stop" + kUndoHint;
  }
}

std::string runProgress(StopOp op, const RunContext& ctx) {
  const std::string own = runProgress(op, ctx.usersWeeded);
  const FinishingProgress& finishing = ctx.finishing;
  if (finishing.runDate.empty() || op == StopOp::kUsage || op == StopOp::kAborted) return own;
  if (!finishing.whole) return own + finishingStopped(finishing);
  return finishing.usersWeeded > 0 ? afterFinishing(own, finishing) : own;
}

}  // namespace harrowix
