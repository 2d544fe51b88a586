// Every prefix of a run on small boards that hold what a run can trip on: a
// run cut after any of its changes is put back whole by harrowix-undo, and a
// plain second run finishes it, leaving the board as one complete run does.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bbsfiles/journal_format.h"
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
// answers; a user is begun once a change follows its record 12.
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
  const RerunFor rerun = [&](const Cut& cut) {
    size_t begun = 0;
    for (size_t i = 0; i + 1 < cut.operations.size(); ++i) {
      const FileOp& op = cut.operations[i];
      if (op.kind == FileOpKind::kWrite && op.firstByte == kUserBegunRecord &&
          op.path.find("Harrowix.UND") != std::string::npos && op.change < cut.k)
        ++begun;
    }
    ProgramRun second = run;
    second.keys.clear();
    for (size_t i = begun; i < answers.size(); ++i)
      second.keys += answers[i];
    return second;
  };
  expectEveryCutUndoneAndFinished(start.path(), run, rerun);
}

// A journal of sixteen runs that weeded someone: the cut run prunes the
// oldest first, through the journal's temporary; the run before it is never
// touched by the finish or the undo.
TEST(RecoveryCutTest, AJournalThatIsPruned) {
  TempDir start;
  BoardBuilder board = undoBaseBoard(kToday);
  board.indexAllUsers();
  for (int i = 0; i < static_cast<int>(kKeptRuns); ++i)
    board.addUser(makeUser("OLD" + std::to_string(i), storedDaysBefore(kToday, 1000 + i)));
  board.write(start.path());
  // Each earlier run weeds one of the OLD users, the oldest first.
  for (int i = 0; i < static_cast<int>(kKeptRuns); ++i) {
    const std::string days = std::to_string(1000 + static_cast<int>(kKeptRuns) - 2 - i);
    ASSERT_EQ(runInProcess(start.path(), {days}, kToday).status, 0);
  }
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

}  // namespace
}  // namespace harrowix::testkit
