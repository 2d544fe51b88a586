// Another process holding the lock of users.dat (a run) is said in the
// report's first lines, found out with a shared lock given back at once: the
// report never keeps a run from starting after it.
#include <gtest/gtest.h>

#include <cerrno>
#include <memory>

#include "report_boards.h"
#include "support/fault_env.h"

namespace harrowix::testkit {
namespace {

constexpr CalendarDate kToday{2026, 6, 15};
const std::string kLocked =
    "another run holds data/users.dat: harrowix started now stops before it changes "
    "anything, and the board may change while this report is read";

BoardBuilder board() {
  BoardBuilder b;
  b.dataDirectory("data/");
  b.addUser(makeUser("GONE", storedDaysBefore(kToday, 400)));
  b.indexAllUsers();
  return b;
}

TEST(ReportLockTest, ALockHeldByAnotherProcessIsSaidFirst) {
  TempDir dir;
  board().write(dir.path());
  const std::string title = "Harrowix board report for 6/15/126 = 2026-06-15 (day 15140)\n\n";
  {
    // The lock a run holds, on a description of its own.
    std::unique_ptr<File> run = posixEnv().open(dir / "data/users.dat", OpenMode::kRead);
    ASSERT_TRUE(run && run->lockExclusive());

    const ReportRun text = runReportIn(dir.path(), {"180"}, kToday);
    // A whole report, of a board another run may be changing.
    EXPECT_EQ(text.status, 75) << text.errors;
    EXPECT_EQ(text.out.rfind(title + "  " + kLocked + "\n\nBoard\n", 0), 0u) << text.out;
    EXPECT_NE(text.out.find("  Weeds 1 user:\n"), std::string::npos)
        << "the forecast is what the run does once the lock is free\n"
        << text.out;

    const ReportRun csv = runReportIn(dir.path(), {"--csv"}, kToday);
    EXPECT_EQ(csv.status, 75);
    EXPECT_EQ(csv.errors, "harrowix-report: " + kLocked + "\n");
    EXPECT_EQ(csv.out.rfind("number,name,", 0), 0u) << csv.out;
  }

  // Not held: nothing said, and the lock is free for a run after the report.
  const ReportRun free = runReportIn(dir.path(), {"180"}, kToday);
  EXPECT_EQ(free.status, 0);
  EXPECT_EQ(free.out.rfind(title + "Board\n", 0), 0u) << free.out;
  const InProcessResult run = runInProcess(dir.path(), {"180", "/Y"}, kToday);
  EXPECT_EQ(run.status, 0) << run.out;
}

// The journal's last run has no end: cut short while the lock is free, the
// run in progress while another process holds it.
TEST(ReportLockTest, ARunWithoutItsEndIsInProgressWhileTheLockIsHeld) {
  TempDir dir;
  board().write(dir.path());
  // The run stops at GONE's record, after it journalled him.
  FaultEnv faults;
  faults.add({FaultOp::kWrite, "users.dat", 1, 0, EIO});
  ASSERT_EQ(runInProcess(dir.path(), {"180"}, kToday, "", faults).status, 1);
  const std::string run = "  6/15/126  harrowix 180: nobody weeded or protected, ";
  const std::string undo = "; harrowix-undo puts back its Harrowix.DAT\n";
  const struct {
    bool lockHeld;
    std::string said;
  } cases[] = {
      {false, "cut short: the next harrowix run finishes it first"},
      {true, "in progress: another run holds users.dat"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lockHeld ? "lock held" : "lock free");
    std::unique_ptr<File> holder;
    if (c.lockHeld) {
      holder = posixEnv().open(dir / "data/users.dat", OpenMode::kRead);
      ASSERT_TRUE(holder && holder->lockExclusive());
    }
    const ReportRun report = runReportIn(dir.path(), {}, kToday);
    EXPECT_NE(report.out.find("the latest runs\n" + run + c.said + undo), std::string::npos)
        << report.out;
  }
}

}  // namespace
}  // namespace harrowix::testkit
