// The board of the fault tests: two users weeded among four, each with mail
// and short messages, so a fault can land before, inside or between the
// weedings, and the edits of the board's bytes each state leaves.
#pragma once

#include <string>

#include "support/run_helpers.h"

namespace harrowix::testkit {

inline const CalendarDate kFaultToday{2026, 3, 15};
constexpr char kFaultTodayText[] = "3/15/126";
constexpr int kFaultTodayNumber = 15048;

inline const std::string kDaveWaxed = "DAVE #3... WAXED!\n\r";
inline const std::string kErinWaxed = "ERIN #4... WAXED!\n\r";

// CAROL and FRED called lately; DAVE and ERIN are weeded, in that order.
// Writes the run makes, in order, each of the bytes that change only:
// email.hdr the status bytes of records 0 and 1 (DAVE), then of record 2
// (ERIN; record 0 is marked already); shortmsg.dat the length byte and then
// the user number of record 0 (DAVE), then of records 1 and 3 (ERIN);
// users.dat DAVE's status byte, then ERIN's; users.tmp the index entries 0,
// 3 and 4 in one block; then Vellomar.dat.
BoardBuilder faultBoard();

void daveWeeded(BoardBytes& b);
void erinMailMarked(BoardBytes& b);
void erinMessagesCleared(BoardBytes& b);
void bothWeeded(BoardBytes& b);
void indexRebuilt(BoardBytes& b);

}  // namespace harrowix::testkit
