#include "weeding/run_order.h"

namespace harrowix {

namespace {

// A user the order leaves unnamed, when the board proves nothing was lost.
UserProgress unmarked(const JournalRun& run) {
  if (run.ended) return UserProgress::kUntouched;
  return run.inOrder ? UserProgress::kUntouched : UserProgress::kByBytes;
}

// Whether any user after the last record 10 or 12 holds the run's after
// record: the run got further than its surviving records say.
bool recordsLostAfterLastMark(const JournalRun& run, const AsRunLeft& asRunLeft) {
  for (size_t i = static_cast<size_t>(run.lastMarked + 1); i < run.users.size(); ++i) {
    const UserChange& u = run.users[i];
    if (!u.begun && !u.done && u.digestBefore != u.digestAfter && asRunLeft(u)) return true;
  }
  return false;
}

// The user after the last one marked, when that one is in progress with its
// record as the run leaves it: the run may have gone on to the next user, whose
// record 12 a power failure lost; its bytes decide.
bool nextJudgedByBytes(const JournalRun& run, const AsRunLeft& asRunLeft) {
  if (run.lastMarked < 0) return false;
  const UserChange& last = run.users[static_cast<size_t>(run.lastMarked)];
  return last.begun && !last.done && asRunLeft(last);
}

}  // namespace

RunOrder runOrder(const JournalRun& run, const AsRunLeft& asRunLeft) {
  RunOrder order;
  order.users.reserve(run.users.size());
  const bool cutInOrder = run.marksItsEnd() && !run.ended && run.inOrder;
  order.recordsLost = cutInOrder && recordsLostAfterLastMark(run, asRunLeft);
  const bool nextByBytes = cutInOrder && !order.recordsLost && nextJudgedByBytes(run, asRunLeft);
  for (size_t i = 0; i < run.users.size(); ++i) {
    const UserChange& u = run.users[i];
    if (u.done)
      order.users.push_back(UserProgress::kDone);
    else if (u.begun && !run.ended)
      order.users.push_back(UserProgress::kInProgress);
    else if (order.recordsLost && static_cast<int>(i) > run.lastMarked)
      order.users.push_back(UserProgress::kByBytes);
    else if (nextByBytes && static_cast<int>(i) == run.lastMarked + 1)
      order.users.push_back(UserProgress::kByBytes);
    else
      order.users.push_back(unmarked(run));
  }
  return order;
}

}  // namespace harrowix
