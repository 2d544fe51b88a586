// The run's look at the board before its pass: every user the pass will weed
// without asking, decided as the pass decides, with what weeding will change
// and the bytes before, so that the journal holds all of it on the disk
// after one flush, before the pass changes anything.
#pragma once

#include <vector>

#include "bbsfiles/mail_cleanup.h"
#include "bbsfiles/record_file.h"
#include "weeding/run_context.h"
#include "weeding/user_facts.h"

namespace harrowix {

// What the look read of the user file, so that the pass need not read it
// again: the facts of every user from the first examined one on, in file
// order (a user's name only where the pass shows it: with verbose mode, or
// for a candidate), complete when the look walked the file to its end.
struct Look {
  std::vector<UserFacts> users;
  bool complete = false;
};

// Walks the user file from its first user and journals the users found
// (run_journal.h), changing nothing. With ask mode no user is decided before
// its question, and nothing is looked at, so --max-weed applies only without
// it. A failed read or open ends the look where it failed, with what it found
// so far: the pass meets the failure where it always has. A run that would
// weed more users than its --max-weed lets it stops before it journals them
// (checkWeedCap). The user file is left for the pass to walk from its start.
Look lookAhead(RunContext& ctx, RecordFile& users, MailCleanup& cleanup);

}  // namespace harrowix
