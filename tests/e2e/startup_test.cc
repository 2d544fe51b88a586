// The built program as a process: start-up, command line and the first stop,
// with standard output on a pipe.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/banner.h"
#include "bbsfiles/env.h"
#include "calendar/clock.h"
#include "console/console.h"
#include "console/output.h"
#include "support/doubles.h"
#include "support/process.h"
#include "support/run_helpers.h"
#include "support/temp_dir.h"

namespace harrowix {
namespace {

using testkit::ProcessResult;
using testkit::runHarrowixProcess;
using testkit::TempDir;

// The banner as written to a pipe (its wording is the program's own).
std::string pipeBanner() {
  StringOutput out(false);
  Console console(out);
  showBanner(console);
  return out.text();
}

// The line ends in LF CR, not CR LF, and the tests compare it byte for byte.
std::string weeding(int days, const std::string& todayText) {
  return "Weeding Users after " + std::to_string(days) + " days of inactivity from " + todayText +
         "\n\r";
}

// The date text is the one the run's output must hold, so it belongs to this result alone.
struct DatedRun {
  ProcessResult result;
  std::string todayText;
};

// Runs the program in `dir`; reruns once if the date changed during the run.
DatedRun runWithToday(const std::vector<std::string>& args, const std::string& dir) {
  SystemClock clock;
  // The loop has no condition of its own: the second attempt always returns, so the program runs
  // at most twice.
  for (int attempt = 0;; ++attempt) {
    const std::string before = today(clock).text;
    ProcessResult result = runHarrowixProcess(args, dir);
    const std::string after = today(clock).text;
    // If midnight falls between the two readings, the program may have printed either day, so that
    // output can't be compared. A change in the second run too fails the test here, but the result
    // is still returned and the caller's checks go on.
    if (before == after || attempt == 1) {
      EXPECT_EQ(before, after) << "the date changed during both runs";
      return {result, before};
    }
  }
}

// A failed listing could leave the vector empty and look like an empty directory, so the call's
// result is checked as well.
std::vector<std::string> filesIn(const std::string& dir) {
  std::vector<std::string> names;
  EXPECT_TRUE(posixEnv().listDirectory(dir, &names));
  return names;
}

TEST(StartupTest, BadCommandLinesShowTheUsageText) {
  const std::string banner = pipeBanner();
  // The expected banner comes from the program's own code, so comparing with it can't show a wrong
  // wording; this literal pins its start.
  const std::string head = "\n\r Harrowix v.2.00";
  ASSERT_EQ(banner.substr(0, head.size()), head);
  struct Case {
    std::vector<std::string> args;
    bool dated;  // the "Weeding Users after" line comes before the error
    std::string error;
  };
  // The days must come first and be above zero: "/V" before "90" gives the same error as no
  // argument. Once 90 is accepted the dated line is out, and a bad option fails after it.
  const Case cases[] = {
      {{}, false, testkit::kDaysErrorText},
      {{"0"}, false, testkit::kDaysErrorText},
      {{"-5"}, false, testkit::kDaysErrorText},
      {{"/V", "90"}, false, testkit::kDaysErrorText},
      {{"90", "/D0"}, true, "\n\rError in '/D' Option!\n\r"},
      {{"90", "/L"}, true, "\n\rError in '/L' Command Line Option\n\r"},
      {{"90", "/LX.LOG"}, true, "\n\rError in '/L' Command Line Option\n\r"},
  };
  for (const Case& c : cases) {
    // back() on an empty vector is undefined, so the case without arguments gets its own label.
    SCOPED_TRACE(c.args.empty() ? std::string("no arguments") : c.args.back());
    TempDir dir;
    const DatedRun run = runWithToday(c.args, dir.path());
    EXPECT_EQ(run.result.status, 1);
    // 90 is fixed here because each dated case passes it as its days.
    const std::string dated = c.dated ? weeding(90, run.todayText) : "";
    EXPECT_EQ(run.result.out, banner + dated + c.error + testkit::kUsageText);
    EXPECT_EQ(run.result.out.find('\x1b'), std::string::npos) << "no escape on a pipe";
    EXPECT_TRUE(filesIn(dir.path()).empty());
  }
}

TEST(StartupTest, OptionsAreEchoedThenTheMissingBoardStops) {
  TempDir dir;
  // Lower case and a leading '-' work too, while "/q" leaves no line and no error.
  const DatedRun run = runWithToday({"90", "/v", "-a", "/q"}, dir.path());
  EXPECT_EQ(run.result.status, 1);
  EXPECT_EQ(run.result.out, pipeBanner() + weeding(90, run.todayText) +
                                "Verbose Mode On\n\r"
                                "Ask Before Delete\n\r"
                                "Logging to Vellomar's SYSOP.LOG\n\r"
                                "\n"
                                "\a\nCould not open Vellomar.dat!\a\n");
  // The log is announced but not created, since the stop comes first.
  EXPECT_TRUE(filesIn(dir.path()).empty());
}

TEST(StartupTest, EveryOptionEchoedInArgumentOrder) {
  TempDir dir;
  // "/D0" and a bare "/L" are errors when given alone with 90, but here, after "/D15" and
  // "/L=OTHER.LOG", they neither fail nor echo.
  const DatedRun run =
      runWithToday({"365", "/D15", "/Y", "/L=OTHER.LOG", "/V", "/A", "/D0", "/L"}, dir.path());
  EXPECT_EQ(run.result.status, 1);
  EXPECT_EQ(run.result.out, pipeBanner() + weeding(365, run.todayText) +
                                "Setting Internal Date Checking to 15 Day(s)\n\r"
                                "Overriding Date Protection\n\r"
                                "Logging to OTHER.LOG\n\r"
                                "Verbose Mode On\n\r"
                                "Ask Before Delete\n\r"
                                "\n"
                                "\a\nCould not open Vellomar.dat!\a\n");
  EXPECT_TRUE(filesIn(dir.path()).empty());
}

}  // namespace
}  // namespace harrowix
