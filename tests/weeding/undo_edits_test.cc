// Boards edited between a run and its undo: each row a documented rule of
// what the undo puts back and what it leaves, with the board after the undo,
// its exit status and what it lists.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "bbsfiles/layouts.h"
#include "support/fault_env.h"
#include "support/files.h"
#include "support/run_helpers.h"
#include "support/temp_dir.h"
#include "support/undo_board.h"

namespace harrowix::testkit {
namespace {

const CalendarDate kToday{2026, 3, 15};
const CalendarDate kLater{2026, 3, 16};

struct EditRow {
  const char* rule;
  std::function<void(BoardBuilder&)> build;  // added to the base board
  // What the board (or an earlier undo) did between the run and the undo.
  std::function<void(const TempDir&)> edit;
  int status;
  std::string listed;  // a line the undo shows, or empty
  // The board before the run, edited to what the undo leaves.
  std::function<void(BoardBytes&)> expected;
};

const EditRow kRows[] = {
    {"a mail header shared with a user who is left stays marked",
     [](BoardBuilder& b) {
       b.addMail({3, 4});  // header 4: the run marks it for DAVE, before ERIN
       b.indexAllUsers();
     },
     [](const TempDir& dir) { flipByte(dir / "data/users.dat", userOffset(4) + 200, 0x10); }, 3,
     "  DAVE #3: mail header 4 stays marked: it is also the mail of a user who is left\n",
     [](BoardBytes& e) {
       // Nothing of ERIN comes back: her record as edited, her mail, her
       // short message and her index entry.
       setUserDeleted(e.users, 4);
       e.users[userOffset(4) + 200] ^= 0x10;
       setMailMarked(e.mail, 1);
       setMailMarked(e.mail, 4);
       clearShortMessage(e.shortMessages, 3);
       e.index = keepIndexEntries(e.index, {0, 1, 3, 4, 5});
       setUserCount(e.config, 8);
     }},
    {"a short message is put back in part: the fields that still hold the run's value",
     [](BoardBuilder& b) { b.indexAllUsers(); },
     [](const TempDir& dir) {
       Bytes messages = readBytes(dir / "data/shortmsg.dat");
       messages[shortMessageOffset(0) + shortmsg::kTextLength] = 3;  // DAVE's
       writeBytes(dir / "data/shortmsg.dat", messages);
     },
     3,
     "  DAVE #3: short message 0 changed since the run: only what still holds the run's value "
     "is put back\n",
     [](BoardBytes& e) { e.shortMessages[shortMessageOffset(0) + shortmsg::kTextLength] = 3; }},
    {"index entries go back past those an earlier undo put back",
     [](BoardBuilder& b) {
       // GWEN and ERIN both follow CAROL.
       for (const int16_t user : {2, 6, 4, 5, 3, 7})
         b.addIndexEntry(user);
     },
     [](const TempDir& dir) {
       // An undo with ERIN's record edited puts back GWEN and DAVE with
       // their index entries and stops at the count; ERIN's record then
       // goes back to how the run left it.
       const std::string users = dir / "data/users.dat";
       const Bytes asRunLeft = readBytes(users);
       flipByte(users, userOffset(4) + 200, 0x10);
       FaultEnv faults;
       faults.add({FaultOp::kWrite, "vellomar.dat", 1});
       ASSERT_EQ(runUndoInProcess(dir.path(), {"--yes"}, kLater, "", faults).status, 1);
       ASSERT_TRUE(faults.triggered());
       Bytes now = readBytes(users);
       std::copy(asRunLeft.begin() + static_cast<long>(userOffset(4)),
                 asRunLeft.begin() + static_cast<long>(userOffset(4) + user::kRecordSize),
                 now.begin() + static_cast<long>(userOffset(4)));
       writeBytes(users, now);
     },
     0, "", [](BoardBytes&) {}},
};

TEST(UndoEditsTest, WhatTheBoardWroteBetweenTheRunAndTheUndo) {
  for (const EditRow& row : kRows) {
    SCOPED_TRACE(row.rule);
    TempDir dir;
    BoardBuilder board = undoBaseBoard(kToday);
    row.build(board);
    board.write(dir.path());
    ASSERT_EQ(runInProcess(dir.path(), {"180"}, kToday).status, 0);
    row.edit(dir);

    const InProcessResult undo = runUndoInProcess(dir.path(), {"--yes"}, kLater);

    EXPECT_EQ(undo.status, row.status) << undo.out << undo.err;
    if (!row.listed.empty()) {
      EXPECT_NE(undo.out.find(row.listed), std::string::npos) << undo.out;
    }
    BoardBytes expected = builtBytes(board);
    row.expected(expected);
    expectBoardFiles(dir.path(), board, expected);
    EXPECT_EQ(readText(dir / "data/Harrowix.DAT"), "15040\r\n");
  }
}

}  // namespace
}  // namespace harrowix::testkit
