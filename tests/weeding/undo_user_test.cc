// The user-record and log steps of an undo: one row per rule.
#include "weeding/undo_user.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "bbsfiles/layouts.h"
#include "support/files.h"

namespace harrowix::testkit {
namespace {

// Fills the bytes outside the two flag bytes with 'r', so comparing whole records also catches an
// undo that disturbs any other part.
Bytes record(uint8_t guard, uint8_t status) {
  Bytes r(user::kRecordSize, 'r');
  r[user::kGuardFlags] = guard;
  r[user::kStatusFlags] = status;
  return r;
}

struct RecordRow {
  const char* rule;
  // Given by the row, not worked out from `now`, so the table tests the choice made for a state
  // and not how the state is found.
  RecordState state;
  Bytes now;
  uint8_t guardBitsSet, statusBitsSet;
  // Empty when no write is expected, which is not the same as a record equal to `now`.
  std::optional<Bytes> written;
};

const RecordRow kRecordRows[] = {
    {"a weeded record as the run left it loses the deleted bit", RecordState::kAsRunLeft,
     record(0x00, user::kDeletedBit), 0, user::kDeletedBit, record(0x00, 0x00)},
    {"a protected record loses the protection", RecordState::kAsRunLeft,
     record(user::kProtectedBit, 0x00), user::kProtectedBit, 0, record(0x00, 0x00)},
    {"bits set before the run stay set", RecordState::kAsRunLeft, record(0x41, 0x25), 0,
     user::kDeletedBit, record(0x41, 0x25 & ~user::kDeletedBit)},
    {"a record as before the run stays as it is", RecordState::kAsBefore, record(0x00, 0x00), 0,
     user::kDeletedBit, std::nullopt},
};

TEST(UndoUserTest, TheRecordAsBeforeTheRun) {
  for (const RecordRow& row : kRecordRows) {
    SCOPED_TRACE(row.rule);
    UserChange change;
    change.guardBitsSet = row.guardBitsSet;
    change.statusBitsSet = row.statusBitsSet;
    PlannedUser user;
    // The plan only points at the change, so `change` is declared first and outlives the call
    // below.
    user.change = &change;
    user.record = row.now;
    user.state = row.state;
    EXPECT_EQ(recordToPutBack(user), row.written);
  }
}

struct AsBeforeRow {
  const char* rule;
  bool begun, writes, leaves, asBefore;
};

// The first row has all three flags false and is the only one expecting true. Each other row turns
// on a single flag, so ignoring any one of them fails its row.
const AsBeforeRow kAsBeforeRows[] = {
    {"nothing to write or leave, no earlier undo: already as before", false, false, false, true},
    {"something to write: put back", false, true, false, false},
    {"something left: put back in part", false, false, true, false},
    {"an earlier undo began the user: it finishes that undo, and is counted", true, false, false,
     false},
};

TEST(UndoUserTest, WhoIsAlreadyAsBeforeTheRun) {
  for (const AsBeforeRow& row : kAsBeforeRows) {
    SCOPED_TRACE(row.rule);
    PlannedUser user;
    user.begun = row.begun;
    EXPECT_EQ(alreadyAsBefore(user, row.writes, row.leaves), row.asBefore);
  }
}

struct LogRow {
  const char* rule;
  bool begun, changedSomething, logged;
};

// For the users put back (already as before gets none).
const LogRow kLogRows[] = {
    {"a user put back gets its entry", false, true, true},
    {"so does one of whom nothing is written but something is left", false, false, true},
    {"a user an earlier undo began gets one when this undo changed something", true, true, true},
    {"but not again when the earlier undo put everything back", true, false, false},
};

// The rows cover all four combinations and amount to `!begun || changedSomething`: begun with
// nothing changed is the one case without an entry, so repeating a finished undo adds no second
// one.
TEST(UndoUserTest, WhoGetsALogEntry) {
  for (const LogRow& row : kLogRows) {
    SCOPED_TRACE(row.rule);
    PlannedUser user;
    user.begun = row.begun;
    EXPECT_EQ(logsUser(user, row.changedSomething), row.logged);
  }
}

}  // namespace
}  // namespace harrowix::testkit
