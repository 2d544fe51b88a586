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

// Flips `bits` in the byte at `offset` of the file at `path`.
void flipByte(const std::string& path, size_t offset, uint8_t bits);

}  // namespace harrowix::testkit
