// A run and its undo: the board as before the run, byte for byte, on boards
// that show the cases the undo must get right; the board used after the run;
// faults on every kind of write; runs undone newest first.
#include "weeding/undo_restore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "bbsfiles/layouts.h"
#include "bbsfiles/undo_journal.h"
#include "support/fault_env.h"
#include "support/files.h"
#include "support/run_helpers.h"
#include "support/temp_dir.h"
#include "support/undo_board.h"

namespace harrowix::testkit {
namespace {

const CalendarDate kToday{2026, 3, 15};
const CalendarDate kLater{2026, 3, 16};
constexpr char kWriteFailed[] = "\a\nError writing Harrowix.UND!\a";

using Tree = std::map<std::string, Bytes>;

// The activity log and the journal grow; every other file is compared whole.
bool isGrowing(const std::string& path) {
  const std::string lower = [&] {
    std::string s = path;
    for (char& c : s)
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  }();
  return lower.find(".log") != std::string::npos || lower.find("harrowix.und") != std::string::npos;
}

void expectSameBoard(const Tree& after, const Tree& before) {
  for (const auto& [path, bytes] : before) {
    SCOPED_TRACE(path);
    const auto found = after.find(path);
    ASSERT_NE(found, after.end());
    if (isGrowing(path)) {
      ASSERT_GE(found->second.size(), bytes.size());
      EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), found->second.begin()));
    } else {
      EXPECT_TRUE(sameBytes(found->second, bytes));
    }
  }
  for (const auto& [path, bytes] : after) {
    EXPECT_TRUE(before.count(path) || isGrowing(path)) << "new file " << path;
  }
}

Journal journalIn(const std::string& path) {
  Journal j;
  uint16_t version;
  EXPECT_TRUE(parseJournal(readBytes(path), &j, &version)) << path;
  return j;
}

// The journal's path under a board built with data/ as the data directory.
std::string journalOf(const TempDir& dir) {
  return dir / "data/Harrowix.UND";
}

struct BoardCase {
  const char* name;
  std::function<void(BoardBuilder&)> build;
  std::vector<std::string> args;
  std::string keys;
  // Run on the written board before the run, as a copy from DOS would be.
  std::function<void(const std::string& root)> rename;
};

void renameOrFail(const std::string& from, const std::string& to) {
  ASSERT_EQ(std::rename(from.c_str(), to.c_str()), 0) << from;
}

const BoardCase kBoards[] = {
    {"weeded users whose mail was already marked",
     [](BoardBuilder& b) {
       b.addMail({3, 5, true}).addMail({6, 6, true});
       b.indexAllUsers();
     },
     {"180", "/Y"},
     "",
     nullptr},
    {"a message between two weeded users",
     [](BoardBuilder& b) {
       b.addMail({3, 4}).addMail({6, 3}).addMail({4, 6, true});
       b.indexAllUsers();
     },
     {"180"},
     "",
     nullptr},
    {"short messages already cleared",
     [](BoardBuilder& b) {
       b.addShortMessage({3, ""}).addShortMessage({-1, "cleared"}).addShortMessage({6, ""});
       b.indexAllUsers();
     },
     {"180", "/L=WEED.LOG"},
     "",
     nullptr},
    {"ask mode with protections",
     [](BoardBuilder& b) { b.indexAllUsers(); },
     {"180", "/A", "/V"},
     "NYyNn",
     nullptr},
    {"an index with entries in another order, a partial entry at its end",
     [](BoardBuilder& b) {
       b.addIndexEntry(6).addIndexEntry(2).addIndexEntry(3).addIndexEntry(5).addIndexEntry(3);
       b.addIndexEntry(4).addIndexEntry(7);
       b.trailingBytes("users.idx", 17);
     },
     {"180"},
     "",
     nullptr},
    {"more than 999 weeded",
     [](BoardBuilder& b) {
       for (int i = 0; i < 1003; ++i)
         b.addUser(makeUser("OLD" + std::to_string(i), storedDaysBefore(kToday, 200 + i)));
       b.userCount(1012);
       b.addMail({1000, 800}).addMail({9, 1005});
       b.addShortMessage({1001, "late"});
       b.indexAllUsers();
     },
     {"180"},
     "",
     nullptr},
    {"a board in DOS upper-case names",
     [](BoardBuilder& b) { b.indexAllUsers(); },
     {"180"},
     "",
     [](const std::string& root) {
       renameOrFail(root + "/Vellomar.dat", root + "/VELLOMAR.DAT");
       renameOrFail(root + "/data", root + "/DATA");
       renameOrFail(root + "/DATA/users.dat", root + "/DATA/USERS.DAT");
       renameOrFail(root + "/DATA/users.idx", root + "/DATA/USERS.IDX");
       renameOrFail(root + "/DATA/shortmsg.dat", root + "/DATA/SHORTMSG.DAT");
       renameOrFail(root + "/DATA/Harrowix.DAT", root + "/DATA/HARROWIX.DAT");
       renameOrFail(root + "/mail", root + "/MAIL");
       renameOrFail(root + "/MAIL/email.hdr", root + "/MAIL/EMAIL.HDR");
       renameOrFail(root + "/logs", root + "/LOGS");
     }},
};

TEST(UndoRestoreTest, ARunAndItsUndoLeaveTheBoardAsBeforeTheRun) {
  for (const BoardCase& c : kBoards) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    BoardBuilder board = undoBaseBoard(kToday);
    c.build(board);
    board.write(dir.path());
    if (c.rename) c.rename(dir.path());
    const Tree before = readTree(dir.path());

    const InProcessResult run = runInProcess(dir.path(), c.args, kToday, c.keys);
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    const Tree afterRun = readTree(dir.path());
    ASSERT_NE(afterRun, before);

    const InProcessResult undo = runUndoInProcess(dir.path(), {"--yes"}, kLater);
    EXPECT_EQ(undo.status, 0) << undo.out << undo.err;
    const Tree afterUndo = readTree(dir.path());
    expectSameBoard(afterUndo, before);
    // The log only grew, from what the run left.
    for (const auto& [path, bytes] : afterRun) {
      if (isGrowing(path)) {
        ASSERT_TRUE(afterUndo.count(path)) << path;
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), afterUndo.at(path).begin())) << path;
      }
    }
    const std::string journal = c.rename ? dir / "DATA/Harrowix.UND" : journalOf(dir);
    const Journal j = journalIn(journal);
    ASSERT_EQ(j.runs.size(), 1u);
    EXPECT_TRUE(j.runs[0].undone);
    EXPECT_FALSE(fileExists(dir / "users.tmp"));
  }
}

// The base board with every user in the index: 180 days weed DAVE (3), ERIN
// (4) and GWEN (6), in that order; HUGO (7) is deleted already.
BoardBuilder indexedBoard() {
  BoardBuilder board = undoBaseBoard(kToday);
  board.indexAllUsers();
  return board;
}

// What the BBS did after the run survives: DAVE's record was edited, so
// nothing of DAVE comes back; ERIN's header changed in another byte and loses
// only its mark; GWEN's header was un-marked by the BBS, as before the run,
// and stays unlisted; an entry added at the front of the index stays there.
TEST(UndoRestoreTest, WhatTheBoardWroteAfterTheRunSurvives) {
  TempDir dir;
  const BoardBuilder board = indexedBoard();
  board.write(dir.path());
  const BoardBytes built = builtBytes(board);

  ASSERT_EQ(runInProcess(dir.path(), {"180"}, kToday).status, 0);
  const std::string users = dir / "data/users.dat";
  const std::string mail = dir / "mail/email.hdr";
  const std::string index = dir / "data/users.idx";
  flipByte(users, userOffset(3) + 200, 0x10);
  flipByte(mail, mailOffset(1) + 300, 0x20);
  flipByte(mail, mailOffset(2) + mail::kStatus, mail::kDeletedBit);
  Bytes added(userindex::kRecordSize, 'N');
  added[userindex::kUserNumber] = 8;
  added[userindex::kUserNumber + 1] = 0;
  Bytes idx = readBytes(index);
  idx.insert(idx.begin(), added.begin(), added.end());
  writeBytes(index, idx);
  const Bytes usersEdited = readBytes(users);

  const InProcessResult undo = runUndoInProcess(dir.path(), {"--yes"}, kLater);

  EXPECT_EQ(undo.status, 3) << undo.out << undo.err;
  EXPECT_NE(undo.out.find("DAVE #3: the user record changed since the run: nothing of this user "
                          "is put back\n"),
            std::string::npos)
      << undo.out;
  EXPECT_EQ(undo.out.find("GWEN #6: mail header"), std::string::npos) << undo.out;
  BoardBytes expected = built;
  expected.users = usersEdited;  // DAVE as edited, still deleted
  for (const int16_t back : {4, 6}) {
    const size_t at = userOffset(back);
    std::copy(built.users.begin() + static_cast<long>(at),
              built.users.begin() + static_cast<long>(at + user::kRecordSize),
              expected.users.begin() + static_cast<long>(at));
  }
  setMailMarked(expected.mail, 0);  // DAVE's
  expected.mail[mailOffset(1) + 300] ^= 0x20;
  clearShortMessage(expected.shortMessages, 0);  // DAVE's
  expected.index = added;
  const Bytes rest = keepIndexEntries(built.index, {0, 2, 3, 4, 5});
  expected.index.insert(expected.index.end(), rest.begin(), rest.end());
  setUserCount(expected.config, 8);
  expectBoardFiles(dir.path(), board, expected);
  EXPECT_EQ(readText(dir / "data/Harrowix.DAT"), "15040\r\n");
}

// Every write of the journal comes before the change it covers: a run
// stopped at any of them changed nothing the journal does not hold, and an
// undo then leaves the board as before the run (a run stopped after its
// header changed only Harrowix.DAT).
TEST(UndoRestoreTest, AFaultOnAJournalWriteStopsTheRunBeforeTheChange) {
  // The header; DAVE, ERIN and GWEN as the look ahead found them, in one
  // write; that DAVE, ERIN and GWEN are begun and done; the index drops;
  // the user count; that it was written; the run's end.
  constexpr int kJournalWrites = 12;
  constexpr int kIndexDrops = 9;
  for (int nth = 1; nth <= kJournalWrites; ++nth) {
    SCOPED_TRACE(nth);
    TempDir dir;
    const BoardBuilder board = indexedBoard();
    board.write(dir.path());
    const Tree before = readTree(dir.path());
    FaultEnv faults;
    faults.add({FaultOp::kWrite, "harrowix.und", nth, 0, ENOSPC});

    const InProcessResult run = runInProcess(dir.path(), {"180"}, kToday, "", faults);

    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find(std::string(kWriteFailed) + "\n"), std::string::npos) << run.out;
    EXPECT_NE(run.err.find("harrowix: cannot write "), std::string::npos) << run.err;
    Tree stopped = readTree(dir.path());
    // The new index is on the disk, not yet renamed over the old one.
    if (nth == kIndexDrops) {
      EXPECT_EQ(stopped.erase("users.tmp"), 1u);
    }
    if (nth == 1) {
      expectSameBoard(stopped, before);
      EXPECT_EQ(readText(dir / "data/Harrowix.DAT"), "15040\r\n");
      continue;
    }
    if (nth == 2) {
      // Nothing but Harrowix.DAT: no user was changed.
      expectBoardFiles(dir.path(), board, builtBytes(board));
    }
    const InProcessResult undo = runUndoInProcess(dir.path(), {"--yes"}, kLater);
    EXPECT_EQ(undo.status, 0) << undo.out << undo.err;
    Tree undone = readTree(dir.path());
    undone.erase("users.tmp");
    expectSameBoard(undone, before);
  }
}

// The journal holds the index drops before the rename; a rename that never
// happened leaves the entries where they are, and none is put back twice.
// The new index the run left in users.tmp goes with the undo.
TEST(UndoRestoreTest, IndexDropsWhoseRenameNeverHappenedAreNotPutBack) {
  TempDir dir;
  const BoardBuilder board = indexedBoard();
  board.write(dir.path());
  const Tree before = readTree(dir.path());
  FaultEnv faults;
  faults.add({FaultOp::kRename, "users.tmp"});
  const InProcessResult run = runInProcess(dir.path(), {"180"}, kToday, "", faults);
  ASSERT_EQ(run.status, 1) << run.out;
  ASSERT_TRUE(journalIn(journalOf(dir)).runs.at(0).index.has_value());

  const InProcessResult undo = runUndoInProcess(dir.path(), {"--yes"}, kLater);

  EXPECT_EQ(undo.status, 0) << undo.out;
  expectSameBoard(readTree(dir.path()), before);
  EXPECT_FALSE(fileExists(dir / "users.tmp"));
}

TEST(UndoRestoreTest, AJournalTheRunCannotReadStopsItBeforeAnyChange) {
  TempDir dir;
  const BoardBuilder board = indexedBoard();
  board.write(dir.path());
  writeText(journalOf(dir), "HXUNDO\x01");
  flipByte(journalOf(dir), 6, 0);
  writeBytes(journalOf(dir),
             Bytes{'H', 'X', 'U', 'N', 'D', 'O', 1, 0, 9, 1, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8});
  const Tree before = readTree(dir.path());

  const InProcessResult run = runInProcess(dir.path(), {"180"}, kToday);

  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.out.find("\a\nError reading Harrowix.UND!\a\n"), std::string::npos) << run.out;
  EXPECT_NE(run.err.find("is damaged"), std::string::npos) << run.err;
  expectSameBoard(readTree(dir.path()), before);
}

// A fault on each kind of write the undo makes stops it cleanly; a second
// undo finishes, and the board is as before the run.
TEST(UndoRestoreTest, AnUndoStoppedByAFaultIsFinishedByASecondUndo) {
  // Every fault but the flush stops the undo before it marks the run undone.
  const Fault faults[] = {
      {FaultOp::kWrite, "harrowix.und", 1},  // the first user's record
      {FaultOp::kWrite, "harrowix.und", 3},  // the third user's
      {FaultOp::kWrite, "harrowix.und", 4},  // the count
      {FaultOp::kWrite, "harrowix.und", 5},  // the run undone
      {FaultOp::kSync, "harrowix.und", 1},   // the count's, before it is raised
      {FaultOp::kSync, "harrowix.und", 2},   // the flush at the end: the run is undone
      {FaultOp::kWrite, "email.hdr", 1},
      {FaultOp::kWrite, "shortmsg.dat", 2},  // ERIN's message, after GWEN's
      {FaultOp::kWrite, "users.dat", 2},     // ERIN's record
      {FaultOp::kWrite, "users.tmp", 1},     // the index
      {FaultOp::kRename, "users.tmp", 1},
      {FaultOp::kWrite, "vellomar.dat", 1},  // the count
      // Not stops: reported, Harrowix.DAT keeps the run's day, the run stays to undo.
      {FaultOp::kWrite, "harrowix.new", 1},
      {FaultOp::kRename, "harrowix.new", 1},
  };
  for (const Fault& fault : faults) {
    const bool undoneFirst = fault.op == FaultOp::kSync && fault.nth == 2;
    SCOPED_TRACE(fault.fileName + " " + std::to_string(static_cast<int>(fault.op)) + " " +
                 std::to_string(fault.nth));
    TempDir dir;
    const BoardBuilder board = indexedBoard();
    board.write(dir.path());
    const Tree before = readTree(dir.path());
    ASSERT_EQ(runInProcess(dir.path(), {"180"}, kToday).status, 0);
    FaultEnv env;
    env.add(fault);

    const InProcessResult first = runUndoInProcess(dir.path(), {"--yes"}, kLater, "", env);

    EXPECT_TRUE(env.triggered());
    EXPECT_EQ(first.status, 1) << first.out;
    EXPECT_NE(first.err.find("harrowix-undo: "), std::string::npos) << first.err;
    const InProcessResult second = runUndoInProcess(dir.path(), {"--yes"}, kLater);
    if (undoneFirst) {
      EXPECT_EQ(second.out, "Nothing left to undo.\n");
    } else {
      EXPECT_EQ(second.status, 0) << second.out << second.err;
    }
    // users.tmp stays behind a failed rename, as after a run's.
    Tree now = readTree(dir.path());
    if (fault.op == FaultOp::kRename) now.erase("users.tmp");
    expectSameBoard(now, before);
    EXPECT_TRUE(journalIn(journalOf(dir)).runs.back().undone);
  }
}

// One undo, one run: runs are undone newest first, one per call, also a run
// that weeded nobody, of which only Harrowix.DAT goes back.
TEST(UndoRestoreTest, ThreeRunsThenThreeUndosOnePerCall) {
  TempDir dir;
  const BoardBuilder board = indexedBoard();
  board.write(dir.path());
  const Tree before = readTree(dir.path());
  ASSERT_EQ(runInProcess(dir.path(), {"450"}, kToday).status, 0);  // ERIN, GWEN
  const Tree afterFirst = readTree(dir.path());
  ASSERT_EQ(runInProcess(dir.path(), {"5000"}, kLater).status, 0);  // nobody
  const Tree afterSecond = readTree(dir.path());
  ASSERT_EQ(runInProcess(dir.path(), {"180"}, kLater).status, 0);  // DAVE

  const InProcessResult one = runUndoInProcess(dir.path(), {"--yes"}, kLater);
  EXPECT_EQ(one.status, 0) << one.out;
  EXPECT_NE(one.out.find("Puts back 1 user:\n  DAVE #3"), std::string::npos) << one.out;
  expectSameBoard(readTree(dir.path()), afterSecond);

  const InProcessResult two = runUndoInProcess(dir.path(), {"--yes"}, kLater);
  EXPECT_EQ(two.status, 0) << two.out;
  EXPECT_NE(two.out.find("harrowix 5000\nThe run weeded and protected nobody: only Harrowix.DAT "
                         "goes back\n"),
            std::string::npos)
      << two.out;
  EXPECT_NE(two.out.find("Harrowix.DAT RESTORED!\n"), std::string::npos) << two.out;
  expectSameBoard(readTree(dir.path()), afterFirst);

  const InProcessResult three = runUndoInProcess(dir.path(), {"--yes"}, kLater);
  EXPECT_EQ(three.status, 0) << three.out;
  EXPECT_NE(three.out.find("Puts back 2 users:\n  GWEN #6"), std::string::npos) << three.out;
  expectSameBoard(readTree(dir.path()), before);

  const InProcessResult four = runUndoInProcess(dir.path(), {"--yes"}, kLater);
  EXPECT_EQ(four.status, 1);
  EXPECT_EQ(four.out, "Nothing left to undo.\n");
  expectSameBoard(readTree(dir.path()), before);
  const Journal j = journalIn(journalOf(dir));
  ASSERT_EQ(j.runs.size(), 3u);
  for (const JournalRun& run : j.runs)
    EXPECT_TRUE(run.undone);
}

}  // namespace
}  // namespace harrowix::testkit
