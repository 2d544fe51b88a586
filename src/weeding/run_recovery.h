// The start of a run after one that was cut short: when the journal's last
// run holds no record of its end (it was killed, or stopped in its pass), this
// run finishes it before it changes anything of its own, as a database
// replays its log when it is opened.
#pragma once

#include <cstdint>
#include <string>

#include "bbsfiles/record_file.h"
#include "bbsfiles/undo_journal.h"
#include "weeding/finish_user.h"
#include "weeding/run_context.h"
#include "weeding/run_order.h"
#include "weeding/undo_plan.h"

namespace harrowix {

// The journal's last run when the next run finishes it: it was written by a
// run that marks its end, holds no such mark, and no undo has begun on it.
const JournalRun* runToFinish(const Journal& journal);

// What the user count needs of the finishing.
enum class CountStep {
  kInLine,       // as the run left it, and the journal says so
  kNoteWritten,  // holds the value the run wrote: only record 8 is missing
  kLower,        // lowered by the run's weeded users
  kLeave,        // holds neither the value the run found nor the one it wrote
};

// `weeded`: the run's weeded users; `countNow`: the count as read now.
CountStep countStepOf(const JournalRun& run, size_t weeded, int16_t countNow);

// What finishing the run did.
struct FinishedRun {
  bool finished = false;  // there was a run to finish
  DateText dateText;      // the date of the run finished
  size_t usersWeeded = 0;
  size_t usersTakenBack = 0;
  bool indexChanged = false;
  bool countChanged = false;
  // Something was left as it is because the board cannot tell what
  // happened; each is said on standard error, and the run ends with 3.
  bool leftSomething = false;
};

// Finishes the journal's last run when runToFinish names it, by the order
// of its records (run_order.h) and the steps above: each user made whole is
// journalled as that run's (a record that adds what is found afresh to what
// the run journalled, record 12, the changes, the log entry in the run's
// own log, record 10); a user taken back gets its changes put back where the
// bytes still hold the run's values, a log entry and a record that it
// changes nothing; then the index entries of the weeded users whose records
// are as the run left them are dropped and the count is brought in line,
// and the run's end is recorded. Nothing of the board is checked or changed
// when nothing needs it. A Harrowix.DAT that holds neither the day the run
// wrote nor what it found shows runs lost from the journal: it stops as a
// damaged journal. `countNow` is the user count as the configuration holds
// it.
FinishedRun finishCutShortRun(RunContext& ctx, RecordFile& users, int16_t countNow);

// "finished the run of 12/24/126 that was cut short: 3 users weeded, index
// and count brought in line", for standard error; empty when it did nothing
// worth a line.
std::string finishedRunText(const FinishedRun& finished);

}  // namespace harrowix
