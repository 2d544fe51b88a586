// The board of the tests of runs cut short and changed by the BBS before the
// next run, and the changes the BBS makes to it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/cut_run.h"
#include "support/run_helpers.h"

namespace harrowix::testkit {

// #2 ALICE 10 days, #3 BOB 400, #4 CAROL 500, #5 DAVE 600 (protected), #6
// ERIN 300, #7 FRANK (deleted), #8 GINA 5, #9 HUGO 1000; mail headers 0 to 9
// (from, to) (2,3) (3,4) (4,2) (5,6) (6,9) (3,3) (8,9) (4,6) (9,4) (2,8);
// short messages 0 to 6 for users 3, -1, 4, 6, 9, 2, 6; every user in the
// index, the count 10. The data directory is data/, the mail directory mail/,
// the log logs/SYSOP.LOG. A run of 180 days weeds BOB, CAROL, ERIN and HUGO.
// `lastOn` gives some users other days of inactivity.
BoardBuilder orderBoard(const CalendarDate& today, const std::map<int16_t, int>& daysAgo = {});

// What the BBS does between a cut and the next run, on the board at `root`
// (as orderBoard wrote it, before any run).
struct BbsChange {
  std::string what;
  std::function<void(const std::string& root)> apply;
};
// A user deletes mail header `record`: its mark is set.
BbsChange markMail(size_t record);
// Short message `record` is read and emptied.
BbsChange emptyMessage(size_t record);
// `user` calls in: the last-on date becomes `today`.
BbsChange callIn(const CalendarDate& today, int16_t user);
// A new user takes the slot of `user` (deleted), with an index entry at the
// end of the index, and the count goes up by one.
BbsChange reuseSlot(const CalendarDate& today, int16_t user);
// A new user joins at the end of users.dat, with an index entry, and the
// count goes up by one.
BbsChange addUser(const CalendarDate& today);
// A mail header (from, to) is added at the end of email.hdr.
BbsChange addMail(int16_t from, int16_t to);

// Where to cut: true for the change (the last of `ops`) a run is cut after.
using CutPoint = std::function<bool(const std::vector<FileOp>& ops)>;
// The `nth` write of the journal that begins a record of `type`.
CutPoint afterJournalRecord(int type, int nth = 1);
// The `nth` write to a file whose path ends in `name`.
CutPoint afterWriteTo(const std::string& name, int nth = 1);

// Copies `start` into `dir` and runs `run` there cut right after the first
// change at which `at` holds (each try on a fresh copy); false when the run
// ends before any does.
bool cutAt(const std::string& start, const std::string& dir, const ProgramRun& run,
           const CutPoint& at);

}  // namespace harrowix::testkit
