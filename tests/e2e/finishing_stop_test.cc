// The line on standard error of a run that stops after or while it finishes
// a run cut short before it: true of the users that finishing weeded, none
// of which are the run's own.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "support/cut_run.h"
#include "support/fault_env.h"
#include "support/files.h"
#include "support/run_helpers.h"
#include "support/temp_dir.h"
#include "support/undo_board.h"

namespace harrowix::testkit {
namespace {

const CalendarDate kToday{2026, 3, 15};

const ProgramRun kRun{Program::kHarrowix, {"180"}, kToday, ""};

constexpr char kFinished[] =
    "harrowix: finished the run of 3/15/126 that was cut short: 1 user weeded, index and count "
    "brought in line\n";

// The undo board in `dir` after a run cut right after it wrote DAVE's record,
// its first user's: DAVE is weeded, nobody else, and the index and the count
// are as before.
void writeBoardCutAfterFirstUser(const TempDir& dir) {
  TempDir start;
  BoardBuilder board = undoBaseBoard(kToday);
  board.indexAllUsers();
  board.write(start.path());
  for (int k = 1; k < 100; ++k) {
    TempDir attempt;
    copyTree(start.path(), attempt.path());
    const CutOutcome cut = runWithCut(attempt.path(), kRun, k);
    ASSERT_TRUE(cut.cut());
    if (endsWith(cut.lastChange()->path, "users.dat")) {
      copyTree(attempt.path(), dir.path());
      return;
    }
  }
  FAIL() << "the run never wrote users.dat";
}

// A signal while the next run finishes the cut one stops it right after:
// the line says the user weeded was the cut run's, not that none was.
TEST(FinishingStopTest, ASignalWhileFinishingIsTrueOfTheUserItWeeded) {
  TempDir dir;
  writeBoardCutAfterFirstUser(dir);

  const CutOutcome run = runWithInterrupt(dir.path(), kRun, 1);

  EXPECT_EQ(run.signal, 0);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, std::string(kFinished) +
                         "harrowix: interrupted by SIGINT; no user of its own was weeded, and 1 "
                         "user of the run of 3/15/126 that was cut short was weeded in finishing "
                         "it\n");
}

// A stop while the next run finishes the cut one says how far it came, and
// that the run after it finishes the rest; that run then does.
TEST(FinishingStopTest, AStopWhileFinishingSaysHowFarItCame) {
  TempDir dir;
  writeBoardCutAfterFirstUser(dir);
  FaultEnv faults;
  faults.add({FaultOp::kWrite, "Vellomar.dat", 1, 0, EIO});

  const InProcessResult stopped = runInProcess(dir.path(), {"180"}, kToday, "", faults);

  EXPECT_TRUE(faults.triggered());
  EXPECT_EQ(stopped.status, 1);
  EXPECT_EQ(stopped.err,
            "harrowix: cannot write Vellomar.dat: Input/output error; 1 user of the run of "
            "3/15/126 that was cut short was weeded in finishing it before the stop; the next "
            "harrowix run finishes the rest\n");

  // The index was rebuilt before the stop: only the count is left to do.
  const InProcessResult next = runInProcess(dir.path(), {"180"}, kToday);
  EXPECT_EQ(next.status, 0) << next.err;
  EXPECT_EQ(next.err,
            "harrowix: finished the run of 3/15/126 that was cut short: 1 user weeded, count "
            "brought in line\n");
}

}  // namespace
}  // namespace harrowix::testkit
