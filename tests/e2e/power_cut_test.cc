// Every prefix of a run on a small board, cut as a power failure cuts it:
// what the run had not flushed is lost, of every file or of one file only
// (a disk that wrote some files back and not others). harrowix-undo must
// still put the board back, and a second run finish it whole: each user
// weeded whole or not at all, the count right, the log naming each weeded
// user. The run is a plain one, one in ask mode (its flushes come per
// answered user) and one that prunes the journal first (the journal
// replaced through its temporary).
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "bbsfiles/journal_format.h"
#include "bbsfiles/undo_journal.h"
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

// A run cut by the power failures: its board, the run, and in ask mode
// the operator's answers (the second run gets those of the users the cut
// run had not begun; otherwise it is the same run).
struct Scenario {
  const char* name;
  std::function<void(const std::string& root)> writeBoard;
  ProgramRun run;
  std::vector<std::string> answers;
};

const ProgramRun kPlain{Program::kHarrowix, {"180"}, kToday, ""};

// With /A: DAVE weeded, ERIN spared and protected, GWEN weeded.
const std::vector<std::string> kAnswers = {"y", "ny", "y"};
const ProgramRun kAsk{Program::kHarrowix, {"180", "/A"}, kToday, "ynyy"};

// The three runs. DAVE's mail to CAROL already marked; the index lists
// every user; the run makes the journal, so its name too is lost until
// flushed, except where the journal holds more runs than it keeps.
const Scenario& scenario(int i) {
  static const Scenario scenarios[] = {
      {"Plain",
       [](const std::string& root) {
         BoardBuilder board = undoBaseBoard(kToday);
         board.addMail({3, 2, true});
         board.indexAllUsers();
         board.write(root);
       },
       kPlain,
       {}},
      {"AskMode",
       [](const std::string& root) {
         BoardBuilder board = undoBaseBoard(kToday);
         board.indexAllUsers();
         board.write(root);
       },
       kAsk, kAnswers},
      {"Pruned",
       [](const std::string& root) {
         BoardBuilder board = undoBaseBoard(kToday);
         board.indexAllUsers();
         writeWithEarlierRuns(board, root, kToday, static_cast<int>(kKeptRuns) + 1);
       },
       kPlain,
       {}},
  };
  return scenarios[i];
}

class PowerCutTest : public ::testing::TestWithParam<std::tuple<int, PowerCut>> {};

TEST_P(PowerCutTest, TheUndoAndTheNextRunFindWhatIsOnTheDisk) {
  const Scenario& s = scenario(std::get<0>(GetParam()));
  const PowerCut& power = std::get<1>(GetParam());
  TempDir start;
  s.writeBoard(start.path());
  const CutCheckResult undone = checkUndoAfterEveryCut(start.path(), s.run, kLog, power);
  EXPECT_GT(undone.cuts, 5);
  EXPECT_EQ(describe(undone), "");
  const RerunFor rerun = s.answers.empty() ? RerunFor([&s](const Cut&) { return s.run; })
                                           : answersOfTheUsersNotBegun(s.run, s.answers, power);
  const CutCheckResult finished = checkRerunAfterEveryCut(start.path(), s.run, rerun, kLog, power);
  EXPECT_EQ(finished.cuts, undone.cuts);
  EXPECT_EQ(describe(finished), "");
}

std::string nameOf(const ::testing::TestParamInfo<std::tuple<int, PowerCut>>& info) {
  std::string name = std::string(scenario(std::get<0>(info.param)).name) + "_";
  const PowerCut& power = std::get<1>(info.param);
  if (power.file.empty()) return name + "EveryFile";
  for (char c : power.file)
    name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

// Whichever file loses what was not flushed (every file, or one alone, as a
// disk that wrote back some files and not others), the undo restores the
// board and the next run finishes it: the journal's completions reach the
// disk after what they complete ("count written" and "run ended" are not
// even appended before), and where "user done" outlived a lost log entry
// the entry is written where the log lacks it.
INSTANTIATE_TEST_SUITE_P(WhateverIsLost, PowerCutTest,
                         ::testing::Combine(::testing::Values(0, 1, 2),
                                            ::testing::Values(PowerCut::allFiles(),
                                                              PowerCut::only("users.dat"),
                                                              PowerCut::only("email.hdr"),
                                                              PowerCut::only("shortmsg.dat"),
                                                              PowerCut::only("users.idx"),
                                                              PowerCut::only("Harrowix.DAT"),
                                                              PowerCut::only("Harrowix.UND"),
                                                              PowerCut::only("SYSOP.LOG"),
                                                              PowerCut::only("Vellomar.dat"))),
                         nameOf);

// The pruned board is one the run prunes: after it the journal's oldest
// run is the second of the earlier ones.
TEST(PowerCutBoardTest, ThePrunedBoardIsPruned) {
  TempDir start;
  scenario(2).writeBoard(start.path());
  ASSERT_EQ(readJournal(posixEnv(), start / "data/Harrowix.UND").runs.front().header.serial, 1u);
  ASSERT_EQ(runWithCut(start.path(), kPlain, 0).status, 0);
  EXPECT_EQ(readJournal(posixEnv(), start / "data/Harrowix.UND").runs.front().header.serial, 2u);
}

}  // namespace
}  // namespace harrowix::testkit
