// A run killed between making a temporary (Harrowix.NEW, users.tmp,
// Harrowix.UNT) and renaming it over its file leaves it behind: after every
// such cut, harrowix-undo and the next run, which finishes the cut run,
// leave none of them on the board.
#include <gtest/gtest.h>

#include <set>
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

const char* const kTemporaries[] = {"data/Harrowix.NEW", "users.tmp", "data/Harrowix.UNT"};

// The temporaries the board at `root` holds.
std::vector<std::string> temporariesIn(const std::string& root) {
  std::vector<std::string> found;
  for (const char* temp : kTemporaries) {
    if (fileExists(root + "/" + temp)) found.push_back(temp);
  }
  return found;
}

struct Case {
  const char* label;
  std::string lastRun;  // Harrowix.DAT; empty for the board's own
  int earlierRuns;      // runs in the journal before the run cut
  ProgramRun run;
  // The run after the cut one, which finishes it; it stops at the date
  // warning (status 1) where the cut run had not written Harrowix.DAT.
  ProgramRun next;
};

// The undo board with `c`'s Harrowix.DAT and earlier runs.
void writeStartBoard(const std::string& root, const Case& c) {
  BoardBuilder board = undoBaseBoard(kToday);
  if (!c.lastRun.empty()) board.lastRun(c.lastRun);
  board.indexAllUsers();
  writeWithEarlierRuns(board, root, kToday, c.earlierRuns);
}

TEST(CutTemporariesTest, TheUndoAndTheNextRunLeaveNoTemporaryOfACutRun) {
  const ProgramRun plain{Program::kHarrowix, {"180"}, kToday, ""};
  const ProgramRun warnedYes{Program::kHarrowix, {"180"}, kToday, "y"};
  const ProgramRun warnedNo{Program::kHarrowix, {"180"}, kToday, "n"};
  const Case cases[] = {
      {"a journal of its own", "", 0, plain, plain},
      // More runs than the journal keeps: the run prunes the oldest through
      // Harrowix.UNT first.
      {"a journal the run prunes", "", static_cast<int>(kKeptRuns) + 1, plain, plain},
      // The next run finishes the cut one, then stops at the date warning,
      // before it writes Harrowix.DAT through Harrowix.NEW itself.
      {"the date warning answered N the next time", "14000\r\n", 0, warnedYes, warnedNo},
  };
  std::set<std::string> left;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir start;
    writeStartBoard(start.path(), c);
    everyPrefix(start.path(), c.run, [&](const std::string& board, const Cut& cut) {
      const std::vector<std::string> temps = temporariesIn(board);
      if (temps.empty()) return;
      left.insert(temps.begin(), temps.end());
      const bool warned = !c.lastRun.empty() && readText(board + "/data/Harrowix.DAT") == c.lastRun;
      for (const bool undo : {true, false}) {
        SCOPED_TRACE(std::string(undo ? "harrowix-undo" : "harrowix") + " after cut " +
                     std::to_string(cut.k) + " after " + describe(cut.change));
        TempDir copy;
        copyTree(board, copy.path());
        const CutOutcome outcome = runWithCut(copy.path(), undo ? undoOn(kToday) : c.next, 0);
        EXPECT_EQ(outcome.status, !undo && warned ? 1 : 0) << outcome.err;
        EXPECT_EQ(temporariesIn(copy.path()), std::vector<std::string>{});
      }
    });
  }
  EXPECT_EQ(left, std::set<std::string>(std::begin(kTemporaries), std::end(kTemporaries)))
      << "some cut leaves each of the temporaries";
}

}  // namespace
}  // namespace harrowix::testkit
