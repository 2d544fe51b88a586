// The steps of one user the undo puts back: the journal's record that the
// undo begins the user, the mail, the short messages, the user record and
// the log entry, in that order.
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

// The log step: a user gets its RESTORED or UNPROTECTED entry when this undo
// changed something of the user, or when no earlier undo began the user (and
// so none logged it).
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
// and counted is only named.
RestoredUser putBackUser(UserUndo& undo, const PlannedUser& user);

}  // namespace harrowix
