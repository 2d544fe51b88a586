// The steps of one user the undo puts back: its mail headers and short
// messages judged, then the journal's record that the undo begins the user,
// the mail, the short messages, the user record and the log entry, in that
// order.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "bbsfiles/record_file.h"
#include "bbsfiles/undo_journal.h"
#include "calendar/day_number.h"
#include "log/activity_log.h"
#include "weeding/undo_mail.h"
#include "weeding/undo_plan.h"
#include "weeding/undo_restore.h"

namespace harrowix {

// The user-record step: a record as the run left it goes back with the bits
// the run set cleared; a record as before the run stays as it is.
std::optional<std::vector<uint8_t>> recordToPutBack(const PlannedUser& user);

// A user of whom no earlier undo began anything and of whom this undo would
// write nothing and leave nothing is already as before the run (the run
// stopped before it changed the user, or the journal is of another board
// copy): the undo leaves the user as it is, with no journal record, no log
// entry and no place in the count.
bool alreadyAsBefore(const PlannedUser& user, bool writesSomething, bool leavesSomething);

// The log step, for a user the undo puts back: the RESTORED or UNPROTECTED
// entry when this undo changed something of the user, or when no earlier
// undo began the user (and so none logged it).
bool logsUser(const PlannedUser& user, bool changedSomething);

// What the steps of a user write to.
struct UserUndo {
  JournalFile& journal;
  const RunHeader& run;
  const UndoPlan& plan;
  UndoMailFiles& files;
  RecordFile& users;
  ActivityLog& log;
  const DateText& today;
  std::vector<LeftItem>& left;
};

// Puts back a user the plan does not leave; a user an earlier undo put back
// and counted is only named; nullopt for a user already as before.
std::optional<RestoredUser> putBackUser(UserUndo& undo, const PlannedUser& user);

}  // namespace harrowix
