// Another process holding the lock of users.dat (a run) is said in the
// report's first lines, found out with a shared lock given back at once: the
// report never keeps a run from starting after it.
#include <gtest/gtest.h>

#include <memory>

#include "report_boards.h"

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
    EXPECT_EQ(text.status, 0) << text.errors;
    EXPECT_EQ(text.out.rfind(title + "  " + kLocked + "\n\nBoard\n", 0), 0u) << text.out;
    EXPECT_NE(text.out.find("  Weeds 1 user:\n"), std::string::npos)
        << "the forecast is what the run does once the lock is free\n"
        << text.out;

    const ReportRun csv = runReportIn(dir.path(), {"--csv"}, kToday);
    EXPECT_EQ(csv.status, 0);
    EXPECT_EQ(csv.errors, "harrowix-report: " + kLocked + "\n");
    EXPECT_EQ(csv.out.rfind("number,name,", 0), 0u) << csv.out;
  }

  // Not held: nothing said, and the lock is free for a run after the report.
  const ReportRun free = runReportIn(dir.path(), {"180"}, kToday);
  EXPECT_EQ(free.out.rfind(title + "Board\n", 0), 0u) << free.out;
  const InProcessResult run = runInProcess(dir.path(), {"180", "/Y"}, kToday);
  EXPECT_EQ(run.status, 0) << run.out;
}

}  // namespace
}  // namespace harrowix::testkit
