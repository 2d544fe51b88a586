// Every prefix of a run on a small board, cut as a power failure cuts it:
// what the run had not flushed is lost, of every file or of one file only
// (a disk that wrote some files back and not others). harrowix-undo must
// still put the board back, and a second run finish it whole: each user
// weeded whole or not at all, the count right, the log naming each weeded
// user.
#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>

#include "support/cut_checks.h"
#include "support/cut_run.h"
#include "support/temp_dir.h"
#include "support/undo_board.h"
#include "support/unflushed_writes.h"

namespace harrowix::testkit {

// For gtest's names of the cases.
void PrintTo(const PowerCut& cut, std::ostream* out) {
  *out << describe(cut);
}

namespace {

const CalendarDate kToday{2026, 3, 15};

constexpr char kLog[] = "logs/SYSOP.LOG";

class PowerCutTest : public ::testing::TestWithParam<PowerCut> {};

// DAVE's mail to CAROL already marked; the index lists every user; the
// run makes the journal, so its name too is lost until flushed.
TEST_P(PowerCutTest, TheUndoAndTheNextRunFindWhatIsOnTheDisk) {
  TempDir start;
  BoardBuilder board = undoBaseBoard(kToday);
  board.addMail({3, 2, true});
  board.indexAllUsers();
  board.write(start.path());
  const ProgramRun run{Program::kHarrowix, {"180"}, kToday, ""};
  const CutCheckResult undone = checkUndoAfterEveryCut(start.path(), run, kLog, GetParam());
  EXPECT_GT(undone.cuts, 5);
  EXPECT_EQ(describe(undone), "");
  const CutCheckResult finished = checkRerunAfterEveryCut(start.path(), run, run, kLog, GetParam());
  EXPECT_EQ(finished.cuts, undone.cuts);
  EXPECT_EQ(describe(finished), "");
}

std::string nameOf(const ::testing::TestParamInfo<PowerCut>& info) {
  if (info.param.file.empty()) return "EveryFile";
  std::string name;
  for (char c : info.param.file)
    name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

// Whichever file loses what was not flushed (every file, or one alone, as a
// disk that wrote back some files and not others), the undo restores the
// board and the next run finishes it: the journal's completions reach the
// disk after what they complete ("count written" and "run ended" are not
// even appended before), and where "user done" outlived a lost log entry
// the entry is written where the log lacks it.
INSTANTIATE_TEST_SUITE_P(
    WhateverIsLost, PowerCutTest,
    ::testing::Values(PowerCut::allFiles(), PowerCut::only("users.dat"),
                      PowerCut::only("email.hdr"), PowerCut::only("shortmsg.dat"),
                      PowerCut::only("users.idx"), PowerCut::only("Harrowix.DAT"),
                      PowerCut::only("Harrowix.UND"), PowerCut::only("SYSOP.LOG"),
                      PowerCut::only("Vellomar.dat")),
    nameOf);

}  // namespace
}  // namespace harrowix::testkit
