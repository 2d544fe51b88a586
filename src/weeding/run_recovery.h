// The start of a run after one that was cut short: when the journal's last
// run holds no record of its end (it was killed, or stopped in its pass), this
// run finishes it before it changes anything of its own, as a database
// replays its log when it is opened.
#pragma once

#include <cstdint>

#include "bbsfiles/record_file.h"
#include "bbsfiles/undo_journal.h"
#include "log/activity_log.h"
#include "weeding/run_context.h"

namespace harrowix {

// The journal's last run when the next run finishes it: it was written by a
// run that marks its end, holds no such mark, and no undo has begun on it.
const JournalRun* runToFinish(const Journal& journal);

// What finishing the run did.
struct FinishedRun {
  bool finished = false;  // there was a run to finish
  DateText dateText;      // the date of the run finished
  size_t usersWeeded = 0;
  bool indexOrCountChanged = false;
};

// Finishes the journal's last run when runToFinish names it. Each user the
// run began (its record 10 says so, or any of its changes is on the board)
// and whose record is as before or as the run left it is made whole: the
// mail marks, the emptied short messages and the record's bits, each only
// where the file still holds the run's before value, and the log entry
// (dated as the run) where the journal does not show it written. A user the
// run had not begun is left for this run's pass. Then the index entries of
// the run's weeded users are dropped and the count is lowered by them where
// the run had not done it, all journalled as that run's, and its end is
// recorded. `countNow` is the user count as the configuration holds it.
FinishedRun finishCutShortRun(RunContext& ctx, RecordFile& users, ActivityLog& log,
                              int16_t countNow);

// "finished the run of 12/24/126 that was cut short: 3 users weeded, index
// and count brought in line", for standard error.
std::string finishedRunText(const FinishedRun& finished);

}  // namespace harrowix
