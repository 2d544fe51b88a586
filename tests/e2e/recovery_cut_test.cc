// Every prefix of a run on small boards that hold what a run can trip on: a
// run cut after any of its changes is put back whole by harrowix-undo, and a
// plain second run finishes it, leaving the board as one complete run does.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "base/coding.h"
#include "bbsfiles/journal_format.h"
#include "bbsfiles/layouts.h"
#include "bbsfiles/undo_journal.h"
#include "support/bbs_changes.h"
#include "support/cut_checks.h"
#include "support/cut_run.h"
#include "support/files.h"
#include "support/run_helpers.h"
#include "support/temp_dir.h"
#include "support/undo_board.h"

namespace harrowix::testkit {
namespace {

const CalendarDate kToday{2026, 3, 15};

constexpr char kLog[] = "logs/SYSOP.LOG";

// Checks both after every cut of `run` on the board in `start`.
void expectEveryCutUndoneAndFinished(const std::string& start, const ProgramRun& run,
                                     const RerunFor& rerunFor) {
  const CutCheckResult undone = checkUndoAfterEveryCut(start, run, kLog);
  EXPECT_GT(undone.cuts, 5);
  EXPECT_EQ(describe(undone), "");
  const CutCheckResult finished = checkRerunAfterEveryCut(start, run, rerunFor, kLog);
  EXPECT_EQ(finished.cuts, undone.cuts);
  EXPECT_EQ(describe(finished), "");
}

RerunFor same(const ProgramRun& run) {
  return [run](const Cut&) { return run; };
}

// DAVE's mail to CAROL already marked; CAROL's short message lies between
// those of DAVE and GWEN, both weeded; the index lists DAVE twice and ends
// in part of an entry.
TEST(RecoveryCutTest, MarkedMailSharedMessagesAndAnUntidyIndex) {
  TempDir start;
  BoardBuilder board = undoBaseBoard(kToday);
  board.addMail({3, 2, true});
  board.indexAllUsers().addIndexEntry(3).trailingBytes("users.idx", 17);
  board.write(start.path());
  const ProgramRun run{Program::kHarrowix, {"180", "/V"}, kToday, ""};
  expectEveryCutUndoneAndFinished(start.path(), run, same(run));
}

// The last run is long ago: the warning is answered Y, and a second run
// that still finds it answers the same.
TEST(RecoveryCutTest, TheDateWarningAnswered) {
  TempDir start;
  BoardBuilder board = undoBaseBoard(kToday);
  board.lastRun(std::string("14000\r\n")).indexAllUsers();
  board.write(start.path());
  const ProgramRun run{Program::kHarrowix, {"180"}, kToday, "y"};
  expectEveryCutUndoneAndFinished(start.path(), run, same(run));
}

// With /A: DAVE weeded, ERIN spared and protected, GWEN weeded. A second run
// asks only the candidates the cut run had not begun, and gets their
// answers; a user is begun once a change follows its record 12 (written
// with its user record, in ask mode).
TEST(RecoveryCutTest, ProtectionsAnsweredInAskMode) {
  TempDir start;
  BoardBuilder board = undoBaseBoard(kToday);
  board.indexAllUsers();
  board.write(start.path());
  const std::vector<std::string> answers = {"y", "ny", "y"};
  std::string keys;
  for (const std::string& a : answers)
    keys += a;
  const ProgramRun run{Program::kHarrowix, {"180", "/A"}, kToday, keys};
  expectEveryCutUndoneAndFinished(start.path(), run, answersOfTheUsersNotBegun(run, answers));
}

// A journal of seventeen runs that weeded someone: the cut run prunes the
// oldest first, through the journal's temporary (sixteen it would keep
// whole); the run before it is never touched by the finish or the undo.
TEST(RecoveryCutTest, AJournalThatIsPruned) {
  TempDir start;
  BoardBuilder board = undoBaseBoard(kToday);
  board.indexAllUsers();
  writeWithEarlierRuns(board, start.path(), kToday, static_cast<int>(kKeptRuns) + 1);
  const ProgramRun run{Program::kHarrowix, {"180"}, kToday, ""};
  expectEveryCutUndoneAndFinished(start.path(), run, same(run));
}

// The next run says on standard error what it finished, and the journal's
// list marks the run cut short until then.
TEST(RecoveryCutTest, TheNextRunSaysWhatItFinished) {
  TempDir start;
  BoardBuilder board = undoBaseBoard(kToday);
  board.indexAllUsers();
  board.write(start.path());
  const ProgramRun run{Program::kHarrowix, {"180"}, kToday, ""};
  // Cut right after DAVE's record, the first user's, is written.
  CutOutcome cut;
  TempDir dir;
  for (int k = 1; k < 100; ++k) {
    TempDir attempt;
    copyTree(start.path(), attempt.path());
    cut = runWithCut(attempt.path(), run, k);
    ASSERT_TRUE(cut.cut());
    if (endsWith(cut.lastChange()->path, "users.dat")) {
      copyTree(attempt.path(), dir.path());
      break;
    }
  }
  ASSERT_TRUE(endsWith(cut.lastChange()->path, "users.dat"));
  const CutOutcome list = runWithCut(dir.path(), {Program::kUndo, {"--list"}, kToday, ""}, 0);
  EXPECT_NE(list.out.find("stopped before its end: the next harrowix run finishes it"),
            std::string::npos)
      << list.out;
  const CutOutcome second = runWithCut(dir.path(), run, 0);
  EXPECT_EQ(second.status, 0);
  EXPECT_EQ(second.err,
            "harrowix: finished the run of 3/15/126 that was cut short: 1 user weeded, index and "
            "count brought in line\n");
  const CutOutcome third = runWithCut(dir.path(), run, 0);
  EXPECT_EQ(third.err, "");
}

TEST(RecoveryCutTest, AnUndoCutShortIsFinishedByTheNextUndo) {
  TempDir before;
  BoardBuilder board = undoBaseBoard(kToday);
  board.indexAllUsers();
  board.write(before.path());
  const ProgramRun run{Program::kHarrowix, {"180"}, kToday, ""};
  const CutCheckResult result = checkUndoAfterEveryUndoCut(before.path(), run, kLog);
  EXPECT_GT(result.cuts, 5);
  EXPECT_EQ(describe(result), "");
}

// The board of a directory after `change`, on a copy.
BoardTree changedTree(const std::string& board, const BbsChange& change) {
  TempDir copy;
  copyTree(board, copy.path());
  change.apply(copy.path());
  return boardTree(copy.path(), kLog);
}

bool deletedIn(const std::string& board, int16_t user) {
  return (readBytes(board + "/data/users.dat")[userOffset(user) + user::kStatusFlags] &
          user::kDeletedBit) != 0;
}

bool endedIn(const std::string& board) {
  return readJournal(posixEnv(), board + "/data/Harrowix.UND").runs.back().ended;
}

// Whether the cut board's journal has a run, and the last run's record 12
// or 10 of `user`.
bool journalled(const std::string& board) {
  return !readJournal(posixEnv(), board + "/data/Harrowix.UND").runs.empty();
}
bool begunIn(const std::string& board, int16_t user, bool done) {
  Journal journal = readJournal(posixEnv(), board + "/data/Harrowix.UND");
  const UserChange* change = journal.runs.back().userChange(user);
  return change && (done ? change->done : change->begun);
}

// The count's record is on the disk and the record that it was written
// is not: a count the BBS changed since holds neither of the run's values.
bool countInDoubt(const Cut& cut) {
  bool journalled = false;
  for (const FileOp& op : cut.operations) {
    if (op.change == 0 || op.kind != FileOpKind::kWrite ||
        op.path.find("Harrowix.UND") == std::string::npos)
      continue;
    if (op.firstByte == kCountRecord) journalled = true;
    if (op.firstByte == kCountWrittenRecord) journalled = false;
  }
  return journalled;
}

// A count in doubt stays as the BBS left it, and the program ends with 3.
ExpectedEnd leavingACountInDoubt(ExpectedEnd end, const std::string& board, const BbsChange& change,
                                 const Cut& cut) {
  if (!countInDoubt(cut)) return end;
  end.board["Vellomar.dat"] = changedTree(board, change).at("Vellomar.dat");
  end.status = 3;
  return end;
}

// users.idx as the next run leaves it when the entries of user 3 stay: the
// entries of the other weeded users dropped from what the board holds.
Bytes indexWithout(const std::string& board, const BbsChange& change,
                   const std::vector<int16_t>& users) {
  const Bytes index = changedTree(board, change).at("data/users.idx");
  Bytes kept;
  for (size_t at = 0; at + userindex::kRecordSize <= index.size(); at += userindex::kRecordSize) {
    const int16_t user = decodeInt16(&index[at + userindex::kUserNumber]);
    if (std::find(users.begin(), users.end(), user) == users.end())
      kept.insert(kept.end(), index.begin() + static_cast<std::ptrdiff_t>(at),
                  index.begin() + static_cast<std::ptrdiff_t>(at + userindex::kRecordSize));
  }
  return kept;
}

// After every cut of a run on the board of nine users, the BBS changes the
// board: a mark set on a header of HUGO's, BOB calling in (while his record
// is not deleted), a user added, BOB's slot given to a new user (once BOB is
// deleted). The next run leaves what the change and one complete run leave
// together (the users the cut run never began are this run's own), and says
// with status 3 what the board cannot tell; the undo leaves the board as
// before the run with the BBS's change.
TEST(RecoveryCutTest, TheBoardChangedByTheBbsAfterEachCut) {
  TempDir start, complete;
  orderBoard(kToday).write(start.path());
  copyTree(start.path(), complete.path());
  const ProgramRun run{Program::kHarrowix, {"180"}, kToday, ""};
  ASSERT_EQ(runWithCut(complete.path(), run, 0).status, 0);
  const ExpectedEnd whole = completeRunOf(start.path(), run, kLog);
  const auto afterWhole = [&](const BbsChange& change) {
    ExpectedEnd end = whole;
    end.board = changedTree(complete.path(), change);
    return end;
  };
  const BbsChange mark = markMail(6), added = addUser(kToday), calls = callIn(kToday, 3),
                  reused = reuseSlot(kToday, 3);
  const auto apply = [](const BbsChange& c) { return c.apply; };
  struct Case {
    const char* label;
    BbsAfterCut bbs;
  };
  const Case reruns[] = {
      {"a mark set",
       {apply(mark),
        [&](const std::string&, const Cut&) { return std::optional(afterWhole(mark)); }}},
      {"a user added",
       {apply(added),
        [&](const std::string& board, const Cut& cut) {
          return std::optional(leavingACountInDoubt(afterWhole(added), board, added, cut));
        }}},
      {"BOB calls in",
       {apply(calls),
        [&](const std::string& board, const Cut&) -> std::optional<ExpectedEnd> {
          if (deletedIn(board, 3)) return std::nullopt;
          TempDir changed;
          copyTree(start.path(), changed.path());
          calls.apply(changed.path());
          return completeRunOf(changed.path(), run, kLog);
        }}},
      {"BOB's slot reused",
       {apply(reused),
        [&](const std::string& board, const Cut& cut) -> std::optional<ExpectedEnd> {
          if (!journalled(board) || !begunIn(board, 3, true)) return std::nullopt;
          ExpectedEnd end = afterWhole(reused);
          end.board["data/users.idx"] = indexWithout(board, reused, {4, 6, 9});
          end.status = endedIn(board) ? 0 : 3;
          return leavingACountInDoubt(end, board, reused, cut);
        }}},
  };
  for (const Case& c : reruns) {
    SCOPED_TRACE(std::string(c.label) + ", then the next run");
    const CutCheckResult result = checkEveryCutChangedByTheBbs(start.path(), run, run, c.bbs, kLog);
    EXPECT_GT(result.cuts, 5);
    EXPECT_EQ(describe(result), "");
  }
  const ExpectedEnd asBefore{boardTree(start.path(), kLog), 0, {}};
  const auto beforeWith = [&](const BbsChange& change) {
    return ExpectedEnd{changedTree(start.path(), change), 0, {}};
  };
  const Case undos[] = {
      {"a mark set",
       {apply(mark),
        [&](const std::string& board, const Cut&) -> std::optional<ExpectedEnd> {
          if (!journalled(board)) return std::nullopt;
          // Once HUGO is begun, or ERIN before him is in progress with her
          // record written (a power failure may have lost HUGO's record 12),
          // the mark may be the run's: it goes back.
          const bool erinWritten =
              begunIn(board, 6, false) && !begunIn(board, 6, true) && deletedIn(board, 6);
          return begunIn(board, 9, false) || erinWritten ? asBefore : beforeWith(mark);
        }}},
      {"a user added",
       {apply(added),
        [&](const std::string& board, const Cut& cut) -> std::optional<ExpectedEnd> {
          if (!journalled(board)) return std::nullopt;
          return leavingACountInDoubt(beforeWith(added), board, added, cut);
        }}},
  };
  for (const Case& c : undos) {
    SCOPED_TRACE(std::string(c.label) + ", then the undo");
    const CutCheckResult result =
        checkEveryCutChangedByTheBbs(start.path(), run, undoOn(kToday), c.bbs, kLog);
    EXPECT_GT(result.cuts, 5);
    EXPECT_EQ(describe(result), "");
  }
}

}  // namespace
}  // namespace harrowix::testkit
