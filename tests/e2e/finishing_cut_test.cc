// The finishing run itself cut short: a run of 180 days on the board of
// nine users is cut at a telling point, then the next run, which finishes
// it before its own work, is cut after each of its changes in turn. A
// third run must still leave the board as one complete run does, and the
// undos, one per run the journal holds, the board as before the first run.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "bbsfiles/journal_format.h"
#include "support/bbs_changes.h"
#include "support/cut_checks.h"
#include "support/cut_run.h"
#include "support/temp_dir.h"

namespace harrowix::testkit {
namespace {

const CalendarDate kToday{2026, 3, 15};

constexpr char kLog[] = "logs/SYSOP.LOG";

const ProgramRun kRun{Program::kHarrowix, {"180"}, kToday, ""};

// The cut run weeds BOB, CAROL, ERIN and HUGO, in that order.
struct FirstCut {
  const char* label;
  CutPoint at;
};

// Part way through CAROL's mail: her first mark written, more to come.
bool inTheSecondUsersMail(const std::vector<FileOp>& ops) {
  if (ops.back().path.find("email.hdr") == std::string::npos) return false;
  int begun = 0, marks = 0;
  for (const FileOp& op : ops) {
    if (op.path.find("Harrowix.UND") != std::string::npos && op.firstByte == kUserBegunRecord) {
      ++begun;
      marks = 0;
    } else if (op.path.find("email.hdr") != std::string::npos) {
      ++marks;
    }
  }
  return begun == 2 && marks == 1;
}

// For gtest's names of the cases.
void PrintTo(const FirstCut& cut, std::ostream* out) {
  *out << cut.label;
}

class FinishingCutTest : public ::testing::TestWithParam<FirstCut> {};

TEST_P(FinishingCutTest, EveryCutOfTheFinishingRunIsFinishedAndUndone) {
  TempDir start, cut;
  orderBoard(kToday).write(start.path());
  ASSERT_TRUE(cutAt(start.path(), cut.path(), kRun, GetParam().at));
  const CutCheckResult result = checkEveryCutOfTheFinishing(start.path(), cut.path(), kRun, kLog);
  EXPECT_GT(result.cuts, 5);
  EXPECT_EQ(describe(result), "");
}

const FirstCut kFirstCuts[] = {
    {"AfterTheLook", afterJournalRecord(kUserRecord)},
    {"InTheSecondUsersMail", inTheSecondUsersMail},
    {"AfterALogEntryBeforeTheRecord", afterWriteTo("SYSOP.LOG")},
    {"AfterTheIndexDrops", afterJournalRecord(kIndexRecord)},
};

std::string labelOf(const ::testing::TestParamInfo<FirstCut>& param) {
  return param.param.label;
}

INSTANTIATE_TEST_SUITE_P(FirstRunCut, FinishingCutTest, ::testing::ValuesIn(kFirstCuts), labelOf);

}  // namespace
}  // namespace harrowix::testkit
