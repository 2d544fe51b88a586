// Every prefix of a run and of its undo, on a board whose journal holds a
// run before it: a run cut after any of its changes is undone to the board
// before it, and an undo cut after any of its changes is finished by a
// second one; neither undo ever reaches the run before, except where the
// cut run journalled nothing at all.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/cut_checks.h"
#include "support/cut_run.h"
#include "support/run_helpers.h"
#include "support/temp_dir.h"
#include "support/undo_board.h"

namespace harrowix::testkit {
namespace {

const CalendarDate kToday{2026, 3, 15};
const CalendarDate kLater{2026, 3, 16};
constexpr char kLog[] = "logs/SYSOP.LOG";

// The undo board after a complete first run that weeds GWEN; the run the
// checks cut weeds DAVE and ERIN the next day.
void writeBoardAfterFirstRun(const std::string& root) {
  BoardBuilder board = undoBaseBoard(kToday);
  board.indexAllUsers();
  board.write(root);
  ASSERT_EQ(runInProcess(root, {"800"}, kToday).status, 0);
}

const ProgramRun kSecondRun{Program::kHarrowix, {"180"}, kLater, ""};

// Also without the log: the run's first change then creates it, before its
// journal header, and the undo after that cut undoes the run before.
TEST(UndoCutTest, ARunCutAfterAnyChangeIsUndoneAndOnlyIt) {
  for (const bool withLog : {true, false}) {
    SCOPED_TRACE(withLog ? "with the log" : "without the log");
    TempDir start;
    writeBoardAfterFirstRun(start.path());
    if (!withLog) {
      ASSERT_EQ(std::remove((start / kLog).c_str()), 0);
    }
    const CutCheckResult result = checkUndoAfterEveryCut(start.path(), kSecondRun, kLog);
    EXPECT_GT(result.cuts, 10);
    EXPECT_EQ(describe(result), "");
  }
}

TEST(UndoCutTest, AnUndoCutAfterAnyChangeIsFinishedByASecondOne) {
  TempDir before;
  writeBoardAfterFirstRun(before.path());
  const CutCheckResult result = checkUndoAfterEveryUndoCut(before.path(), kSecondRun, kLog);
  EXPECT_GT(result.cuts, 5);
  EXPECT_EQ(describe(result), "");
}

}  // namespace
}  // namespace harrowix::testkit
