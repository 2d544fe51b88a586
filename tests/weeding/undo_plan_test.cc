// The plan of an undo: each user's fate, one row per rule, and the plan of a
// run read from a real users.dat.
#include "weeding/undo_plan.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "bbsfiles/layouts.h"
#include "support/board_builder.h"
#include "support/files.h"
#include "support/run_helpers.h"
#include "support/temp_dir.h"
#include "weeding/run_journal.h"
#include "weeding/weeding_pass.h"

namespace harrowix::testkit {
namespace {

// Input and expected result of one `userFate` call. A false `weeded` stands for a protected user,
// and `counted` means an earlier undo already counted this user as put back.
struct FateRow {
  const char* rule;
  RecordState state;
  bool weeded, counted;
  UserFate fate;
};

// The two flags matter only together and only for `kAsBefore`: weeded and counted gives
// `kRestoredEarlier`, while either one missing gives `kRestore`. The `kChanged` row sets both to
// show that the state wins over them.
const FateRow kFateRows[] = {
    {"a record as the run left it is put back", RecordState::kAsRunLeft, true, false,
     UserFate::kRestore},
    {"so is a protected user's", RecordState::kAsRunLeft, false, false, UserFate::kRestore},
    {"a record as before: the run stopped before it, maybe before the mail", RecordState::kAsBefore,
     true, false, UserFate::kRestore},
    {"a weeded user an earlier undo counted is back already", RecordState::kAsBefore, true, true,
     UserFate::kRestoredEarlier},
    {"a protected user is never back by the count", RecordState::kAsBefore, false, true,
     UserFate::kRestore},
    {"a record changed since the run: left, whatever an earlier undo did", RecordState::kChanged,
     true, true, UserFate::kLeftChanged},
    {"a record users.dat no longer holds: left", RecordState::kGone, true, false,
     UserFate::kLeftGone},
};

TEST(UndoPlanTest, EachUsersFate) {
  for (const FateRow& row : kFateRows) {
    SCOPED_TRACE(row.rule);
    EXPECT_EQ(userFate(row.state, row.weeded, row.counted), row.fate);
  }
}

TEST(UndoPlanTest, TheRecordsStateByTheJournalsDigests) {
  Bytes before(user::kRecordSize, 'b');
  before[user::kStatusFlags] = 0;
  Bytes after = before;
  after[user::kStatusFlags] |= user::kDeletedBit;
  Bytes edited = after;
  edited[200] ^= 0x10;
  UserChange change;
  change.digestBefore = userRecordDigest(before);
  change.digestAfter = userRecordDigest(after);
  change.statusBitsSet = user::kDeletedBit;

  EXPECT_EQ(recordStateOf(change, &after), RecordState::kAsRunLeft);
  EXPECT_EQ(recordStateOf(change, &before), RecordState::kAsBefore);
  EXPECT_EQ(recordStateOf(change, &edited), RecordState::kChanged);
  EXPECT_EQ(recordStateOf(change, nullptr), RecordState::kGone);
}

// A journal whose bits do not lead from one digest to the other (its bytes
// were changed, their checksum made again): an undo clearing them, or a
// finishing setting them, would write a record that is neither, so the
// record counts as changed since the run. The user's guard flags hold a bit
// of their own (0x01) before the run.
TEST(UndoPlanTest, ARecordWhoseJournalBitsDoNotAddUpIsChanged) {
  Bytes before(user::kRecordSize, 'b');
  before[user::kGuardFlags] = 0x01;
  before[user::kStatusFlags] = 0;
  Bytes after = before;
  after[user::kStatusFlags] |= user::kDeletedBit;
  struct Row {
    const char* journal;
    uint8_t guardBits, statusBits;
    RecordState ofAfter, ofBefore;
  };
  const Row rows[] = {
      {"as the run wrote it", 0, user::kDeletedBit, RecordState::kAsRunLeft,
       RecordState::kAsBefore},
      {"a guard bit the user had before", 0x01, user::kDeletedBit, RecordState::kChanged,
       RecordState::kAsBefore},
      {"no bits at all", 0, 0, RecordState::kChanged, RecordState::kChanged},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.journal);
    UserChange change;
    change.digestBefore = userRecordDigest(before);
    change.digestAfter = userRecordDigest(after);
    change.guardBitsSet = row.guardBits;
    change.statusBitsSet = row.statusBits;
    EXPECT_EQ(recordStateOf(change, &after), row.ofAfter);
    EXPECT_EQ(recordStateOf(change, &before), row.ofBefore);
  }
}

// A run that weeded DAVE (3), ERIN (4) and GWEN (6) and the board after it:
// ERIN's record edited since, GWEN's put back by an earlier undo that did
// not get to count her.
TEST(UndoPlanTest, ThePlanOfARunNewestFirst) {
  BoardBuilder board;
  for (const char* name : {"CAROL", "DAVE", "ERIN", "FRED", "GWEN"})
    board.addUser(makeUser(name, "01/01/90"));
  TempDir dir;
  board.write(dir.path());
  const Bytes built = readBytes(dir / "users.dat");
  JournalRun run;
  Bytes users = built;
  // Journal order is ascending by user number; the plan is expected in the reverse order.
  for (const int16_t n : {3, 4, 6}) {
    const auto at = built.begin() + static_cast<long>(userOffset(n));
    const Bytes before(at, at + static_cast<long>(user::kRecordSize));
    Bytes after = before;
    after[user::kStatusFlags] |= user::kDeletedBit;
    run.users.push_back(
        {n, userRecordDigest(before), userRecordDigest(after), 0, user::kDeletedBit, {}, {}});
    // GWEN's journal entry has both digests, but her record on disk stays as built, so it matches
    // `digestBefore` and reads as `kAsBefore`.
    if (n != 6)
      std::copy(after.begin(), after.end(), users.begin() + static_cast<long>(userOffset(n)));
  }
  users[userOffset(4) + 200] ^= 0x10;
  writeBytes(dir / "users.dat", users);
  // Begun but not counted: GWEN must come out as `kRestore` with `begun` set, not as
  // `kRestoredEarlier`.
  run.undoBegun = {6};
  RecordFile file = openUserFile(posixEnv(), dir / "users.dat");

  const UndoPlan plan = planUndo(run, file, {});

  ASSERT_EQ(plan.users.size(), 3u);
  const std::vector<std::pair<std::string, UserFate>> expected = {
      {"GWEN", UserFate::kRestore}, {"ERIN", UserFate::kLeftChanged}, {"DAVE", UserFate::kRestore}};
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i].first);
    // Compares addresses, so the plan points into `run.users` and the run must outlive it. Index 0
    // of the plan is `run.users[2]`, GWEN; index 2 is `run.users[0]`, DAVE.
    EXPECT_EQ(plan.users[i].change, &run.users[2 - i]);
    EXPECT_EQ(plan.users[i].name, expected[i].first);
    EXPECT_EQ(plan.users[i].fate, expected[i].second);
    EXPECT_EQ(plan.users[i].begun, i == 0);
  }
  // Only users whose fate is to be left belong here: ERIN (4), but not GWEN, whose earlier undo
  // was unfinished.
  EXPECT_EQ(plan.left, std::set<int16_t>{4});
  file.close();
}

}  // namespace
}  // namespace harrowix::testkit
