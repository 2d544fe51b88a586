// Sample records and journals of the undo journal, for tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "bbsfiles/undo_journal.h"
#include "calendar/clock.h"
#include "support/board_builder.h"
#include "support/files.h"

namespace harrowix::testkit {

// A run header with every field set; the day number follows the serial.
RunHeader sampleRunHeader(uint32_t serial);

// A weeded user with two mail headers marked and two short messages emptied.
UserChange sampleWeededUser(int16_t number);

// One whole run and an undo of it, as the journal's bytes: the header of run
// 1, users 4 (weeded) and 5 (protected), the index drops, the user count,
// and an undo of user 4 with its count and its end.
Bytes journalOfOneRun();

// The journal the bytes hold; a failure to parse them fails the test.
Journal parsedJournal(const Bytes& bytes);

// Where each record of a journal's bytes starts, read by the length fields,
// and after them where the bytes end.
std::vector<size_t> recordStarts(const Bytes& bytes);

// Why the bytes hold no journal (JournalFault::kNone when they hold one).
JournalFault faultOf(const Bytes& bytes);

// A board with its data in data/ for two runs on `today`: BOB (3) and CY (4)
// are weeded by 180 days, ANN (2) then by 3; BOB and CY share a mail header,
// CY has a short message.
BoardBuilder twoRunBoard(const CalendarDate& today);

}  // namespace harrowix::testkit
