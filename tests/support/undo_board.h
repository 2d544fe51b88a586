// The board of the undo tests: 180 days before `today` weed DAVE (3), ERIN (4)
// and GWEN (6); CAROL (2) and FRED (5) called lately, HUGO (7) is deleted
// already. Mail headers 0 to 3 are DAVE-CAROL, CAROL-ERIN, FRED-GWEN and
// CAROL-FRED; short messages 0 to 3 are for DAVE, CAROL, GWEN and ERIN. The
// data directory is data/, the mail directory mail/; the index is left to
// each test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "support/run_helpers.h"

namespace harrowix::testkit {

BoardBuilder undoBaseBoard(const CalendarDate& today);

// Writes `board` to `root` with `runs` users OLD0, OLD1, ... added, 1000,
// 1001, ... days inactive, then makes `runs` runs of the program on it, each
// weeding one OLD user, the oldest first: a journal of `runs` runs that
// changed users (the next run prunes it when there are more than
// kKeptRuns).
void writeWithEarlierRuns(BoardBuilder board, const std::string& root, const CalendarDate& today,
                          int runs);

// CAROL #2 is kept, DAVE #3 weeded by a run of 180 days on `today`, so
// every file of the board is written; the last run was three days before.
BoardBuilder carolAndDaveBoard(const CalendarDate& today);

// Flips `bits` in the byte at `offset` of the file at `path`.
void flipByte(const std::string& path, size_t offset, uint8_t bits);

}  // namespace harrowix::testkit
