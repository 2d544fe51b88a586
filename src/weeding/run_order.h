// Which users of a run the run had changed, read from the journal's order:
// a run changes its users one after another, writing record 12 right before
// a user's first change and record 10 after its last, so after a cut at most
// one user is half done and every user after it is untouched, whatever the
// board shows. Both the finishing of a run cut short and the undo go by it.
#pragma once

#include <functional>
#include <vector>

#include "bbsfiles/undo_journal.h"

namespace harrowix {

enum class UserProgress {
  kDone,        // record 10: the run made the user's change
  kInProgress,  // record 12 without record 10: begun when any change is on the board
  kByBytes,     // no record tells: begun when any of its changes is on the board
  kUntouched,   // the run changed nothing of the user
};

struct RunOrder {
  std::vector<UserProgress> users;  // one per user of the run, in its order
  // The board proves records 10 and 12 were lost (a power failure): a user
  // after the last of them holds the run's after record exactly.
  bool recordsLost = false;
};

// Whether a user's record, as the board holds it now, is exactly as the run
// leaves it.
using AsRunLeft = std::function<bool(const UserChange&)>;

// The progress of each user of `run`. A run of an older version began each
// user it recorded; of an ended run, the users without record 10 were only
// looked at; a run cut short without record 13 (of version 3) tells nothing
// by its order, so the bytes decide for every user it had not marked done.
// Where the user of the run's last record 12 is in progress with its record
// as the run leaves it, the next user is judged by its bytes too: the run
// may have gone on to it, its record 12 lost. `asRunLeft` is asked only of
// that user and the users after it.
RunOrder runOrder(const JournalRun& run, const AsRunLeft& asRunLeft);

}  // namespace harrowix
