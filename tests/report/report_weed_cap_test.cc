// harrowix-report --max-weed through the built programs: the report says
// whether the run with the same cap stops, and the built harrowix then does
// what it said; a bad value or a cap without <days> is refused.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/run_helpers.h"
#include "support/temp_dir.h"

namespace harrowix::testkit {
namespace {

// Of the four users examined, OLD ONE and OLD TWO are weeded at 180 days:
// two users, 50%. Without Harrowix.DAT the run stops at its date guard.
BoardBuilder reportCapBoard(const CalendarDate& today, bool lastRunFile) {
  BoardBuilder board;
  board.addUser(makeUser("OLD ONE", storedDaysBefore(today, 300)));
  board.addUser(makeUser("NEW ONE", storedDaysBefore(today, 5)));
  board.addUser(makeUser("OLD TWO", storedDaysBefore(today, 900)));
  board.addUser(makeUser("NEW TWO", storedDaysBefore(today, 50)));
  board.addMail({2, 4}).indexAllUsers();
  board.lastRun(lastRunFile ? std::optional<std::string>(std::string()) : std::nullopt);
  return board;
}

struct ReportCapCase {
  std::string cap;
  bool lastRunFile;
  std::string line;  // the report's line on the cap
  bool runStops;     // the built harrowix with the same cap stops (exit 1)
};

TEST(ReportWeedCapTest, TheReportSaysWhetherTheCapStopsTheRun) {
  const std::string stop = "  The run would stop: ";
  const std::string before = ", so it stops before its first change: nothing is weeded.\n";
  const ReportCapCase cases[] = {
      {"--max-weed=2", true, "  Within --max-weed=2: 2 users to weed.\n", false},
      {"--max-weed=1", true, stop + "2 users would be weeded, more than --max-weed=1" + before,
       true},
      {"--max-weed=50%", true, "  Within --max-weed=50%: 2 of the 4 users examined to weed.\n",
       false},
      {"--max-weed=49%", true,
       stop + "2 of the 4 users examined would be weeded, more than --max-weed=49%" + before, true},
      // Another stop comes first: the report says the cap's too.
      {"--max-weed=1", false,
       "  Were that stop out of the way, the run would stop here: 2 users would be weeded, more "
       "than --max-weed=1.\n",
       true},
  };
  for (const ReportCapCase& c : cases) {
    SCOPED_TRACE(c.cap + (c.lastRunFile ? "" : " without Harrowix.DAT"));
    std::unique_ptr<TempDir> dir;
    ProcessResult report;
    const SystemDateRun run = runOnSystemDate([&](const CalendarDate& today) {
      dir = std::make_unique<TempDir>();
      reportCapBoard(today, c.lastRunFile).write(dir->path());
      report = runProcess(HARROWIX_REPORT_BINARY, {"180", c.cap}, dir->path());
      return runHarrowixProcess({"180", "/Y", c.cap}, dir->path());
    });
    EXPECT_EQ(report.status, 0) << report.err;
    EXPECT_EQ(report.err, "");
    EXPECT_NE(report.out.find("What \"harrowix 180 " + c.cap + " /Y\" would do today"),
              std::string::npos)
        << report.out;
    EXPECT_NE(report.out.find(c.line), std::string::npos) << report.out;
    EXPECT_EQ(run.result.status, c.runStops ? 1 : 0) << run.result.err;
  }
}

TEST(ReportWeedCapTest, ABadCapIsALineOnStandardError) {
  TempDir dir;
  reportCapBoard(CalendarDate{2026, 3, 15}, true).write(dir.path());
  const ProcessResult bad = runProcess(HARROWIX_REPORT_BINARY, {"180", "--max-weed=x"}, dir.path());
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.out, "");
  EXPECT_EQ(bad.err,
            "harrowix-report: --max-weed=x: the cap is a number of users from 0 to 32767 "
            "(--max-weed=N) or a share of the users examined from 0% to 100% (--max-weed=P%)\n");
  const ProcessResult noDays = runProcess(HARROWIX_REPORT_BINARY, {"--max-weed=3"}, dir.path());
  EXPECT_EQ(noDays.status, 1);
  EXPECT_EQ(noDays.out, "");
  EXPECT_EQ(noDays.err.rfind("harrowix-report: --max-weed=3 needs <days>: it caps what that run "
                             "would weed\n\nUsage: harrowix-report ",
                             0),
            0u)
      << noDays.err;
}

}  // namespace
}  // namespace harrowix::testkit
