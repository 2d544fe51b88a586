// The report takes the run's options, read by the run's own rules: /D# and
// /L=<file> change what it predicts, /A and /V change nothing, and a bad /D
// or /L is one line on standard error with exit status 1.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "report_boards.h"

namespace harrowix::testkit {
namespace {

constexpr CalendarDate kToday{2026, 6, 15};
constexpr char kBoardWarns[] = "  Date warning    yes: the last run lies more than ";
constexpr char kRunWarns[] = "  The date warning is shown and logged;";
constexpr char kHarrowixWarns[] = "Possible problem with System Date!";

// User 2 is weeded at 180 days; the last run lies 10 days back.
BoardBuilder boardRunTenDaysAgo() {
  BoardBuilder board;
  board.addUser(makeUser("GONE", storedDaysBefore(kToday, 400)));
  board.addUser(makeUser("HERE", storedDaysBefore(kToday, 5)));
  board.indexAllUsers();
  board.lastRun(std::to_string(dayNumberOfDate(daysBefore(kToday, 10))));
  return board;
}

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The report warns about the date exactly when harrowix with the same
// options would.
TEST(ReportOptionsTest, TheDateWarningFollowsSlashD) {
  const struct {
    std::vector<std::string> options;
    bool warns;
    const char* heading;
  } cases[] = {
      {{}, false, "What \"harrowix 180 /Y\" would do today"},
      {{"/D7"}, true, "What \"harrowix 180 /D7 /Y\" would do today"},
      {{"-d7"}, true, "What \"harrowix 180 /D7 /Y\" would do today"},
      {{"/D10"}, false, "What \"harrowix 180 /D10 /Y\" would do today"},
      {{"/D9"}, true, "What \"harrowix 180 /D9 /Y\" would do today"},
      {{"/D7", "/D40"}, true, "What \"harrowix 180 /D7 /Y\" would do today"},  // the first counts
      {{"/D40", "/D7"}, false, "What \"harrowix 180 /D40 /Y\" would do today"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.options));
    TempDir dir;
    boardRunTenDaysAgo().write(dir.path());
    std::vector<std::string> args = {"180"};
    args.insert(args.end(), c.options.begin(), c.options.end());

    const ReportRun report = runReportIn(dir.path(), args, kToday);
    ASSERT_EQ(report.status, 0) << report.errors;
    EXPECT_EQ(report.errors, "");
    EXPECT_EQ(has(report.out, kBoardWarns), c.warns) << report.out;
    EXPECT_EQ(has(report.out, kRunWarns), c.warns) << report.out;
    EXPECT_TRUE(has(report.out, c.heading)) << report.out;
    if (c.warns) {
      // The board part says the days it warns after.
      const std::string days = c.options[0].substr(2);
      EXPECT_TRUE(has(report.out, kBoardWarns + days + " days back")) << report.out;
    }

    // Without <days>, the board part warns the same.
    const ReportRun boardOnly = runReportIn(dir.path(), c.options, kToday);
    ASSERT_EQ(boardOnly.status, 0) << boardOnly.errors;
    EXPECT_EQ(has(boardOnly.out, kBoardWarns), c.warns) << boardOnly.out;

    args.push_back("/Y");
    const InProcessResult run = runInProcess(dir.path(), args, kToday);
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(has(run.out, kHarrowixWarns), c.warns) << run.out;
  }
}

TEST(ReportOptionsTest, SlashLNamesTheLogTheRunWouldOpen) {
  TempDir dir;
  boardRunTenDaysAgo().write(dir.path());
  const auto before = snapshot(dir.path());

  const ReportRun elsewhere = runReportIn(dir.path(), {"180", "/L=WEED.LOG"}, kToday);
  ASSERT_EQ(elsewhere.status, 0) << elsewhere.errors;
  EXPECT_TRUE(has(elsewhere.out, "What \"harrowix 180 /L=WEED.LOG /Y\" would do today"))
      << elsewhere.out;
  EXPECT_FALSE(has(elsewhere.out, "The run would stop")) << elsewhere.out;
  EXPECT_FALSE(has(elsewhere.out, "Activity log")) << elsewhere.out;
  EXPECT_EQ(snapshot(dir.path()), before) << "the log is not created";

  // A log in a directory that does not exist: the run stops before the pass.
  const ReportRun nowhere = runReportIn(dir.path(), {"180", "/l=none/WEED.LOG"}, kToday);
  ASSERT_EQ(nowhere.status, 0) << nowhere.errors;
  for (const char* line :
       {"  Activity log    logs/none/WEED.LOG cannot be opened or created",
        "  The run would stop: the activity log logs/none/WEED.LOG cannot be opened",
        "    users.dat     0 user records marked deleted\n"}) {
    EXPECT_TRUE(has(nowhere.out, line)) << line << "\n" << nowhere.out;
  }
  const InProcessResult run = runInProcess(dir.path(), {"180", "/l=none/WEED.LOG", "/Y"}, kToday);
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(has(run.out, "Error Opening Log file!")) << run.out;
}

TEST(ReportOptionsTest, SlashAAndSlashVChangeNothing) {
  TempDir dir;
  boardRunTenDaysAgo().write(dir.path());
  const ReportRun plain = runReportIn(dir.path(), {"180"}, kToday);
  ASSERT_EQ(plain.status, 0);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"180", "/A", "/V"}, std::vector<std::string>{"-v", "180", "-a"},
        std::vector<std::string>{"180", "/Y", "/X", "/"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const ReportRun run = runReportIn(dir.path(), args, kToday);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, plain.out);
    EXPECT_EQ(run.errors, "");
  }
}

TEST(ReportOptionsTest, ABadSlashDOrSlashLIsOneLineAndStatusOne) {
  const struct {
    std::vector<std::string> args;
    const char* diagnostic;
  } cases[] = {
      {{"180", "/D0"}, "harrowix-report: Error in '/D' Option!\n"},
      {{"/Dx"}, "harrowix-report: Error in '/D' Option!\n"},
      {{"180", "/D"}, "harrowix-report: Error in '/D' Option!\n"},
      {{"180", "/L"}, "harrowix-report: Error in '/L' Command Line Option\n"},
      {{"--csv", "/LOG.TXT", "180"}, "harrowix-report: Error in '/L' Command Line Option\n"},
  };
  TempDir dir;
  boardRunTenDaysAgo().write(dir.path());
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const ReportRun run = runReportIn(dir.path(), c.args, kToday);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.errors, c.diagnostic);
    EXPECT_EQ(run.out, "");
  }
}

}  // namespace
}  // namespace harrowix::testkit

namespace harrowix::testkit {
namespace {

// <days> is read by the run's own rule: a sign and white space are taken,
// text after the digits counts as the run counts it and is said, a number
// past 32767 or no number is an error; and the report says its version.
TEST(ReportOptionsTest, DaysAreReadAsTheRunReadsThem) {
  const struct {
    std::vector<std::string> args;
    int status;
    const char* heading;  // the forecast's heading, when there is one
    std::string errors;
  } cases[] = {
      {{"180"}, 0, "What \"harrowix 180 /Y\" would do today", ""},
      {{"+180"}, 0, "What \"harrowix 180 /Y\" would do today", ""},
      {{" 180"}, 0, "What \"harrowix 180 /Y\" would do today", ""},
      {{"18O"},
       0,
       "What \"harrowix 18 /Y\" would do today",
       "harrowix-report: \"18O\" read as 18 days\n"},
      {{"/D7", "180"}, 0, "What \"harrowix 180 /D7 /Y\" would do today", ""},
      {{"l80"},
       1,
       nullptr,
       "harrowix-report: <days> must be a number from 1 to 32767, not \"l80\""},
      {{"1800000"},
       1,
       nullptr,
       "harrowix-report: <days> must be a number from 1 to 32767, not \"1800000\""},
      {{"180", "/D99999"},
       1,
       nullptr,
       "harrowix-report: 99999 days is more than 32767 (/D99999)\n"
       "harrowix-report: Error in '/D' Option!\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    TempDir dir;
    boardRunTenDaysAgo().write(dir.path());
    const ReportRun report = runReportIn(dir.path(), c.args, kToday);
    EXPECT_EQ(report.status, c.status);
    EXPECT_EQ(report.errors.rfind(c.errors, 0), 0u) << report.errors;
    if (c.heading) {
      EXPECT_TRUE(has(report.out, c.heading)) << report.out;
      EXPECT_EQ(report.errors, c.errors);
    } else {
      EXPECT_EQ(report.out, "");
    }
  }
  TempDir dir;
  const ReportRun version = runReportIn(dir.path(), {"--version"}, kToday);
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out,
            "harrowix-report 2.00\nMIT License, copyright 2026 the Harrowix developers\n");
}

}  // namespace
}  // namespace harrowix::testkit
