// The directory texts of Vellomar.dat reach the report in every path it
// shows: they are shown the way names are, with control bytes as "?", so a
// damaged configuration cannot send escape sequences to the terminal.
#include <gtest/gtest.h>

#include <cstdio>

#include "report_boards.h"

namespace harrowix::testkit {
namespace {

constexpr CalendarDate kToday{2026, 6, 15};
// A window title, and a clear screen.
const std::string kDataDir = "D\x1b]2;X\x07/";
const std::string kMailDir = "M\x1b[2J/";
const std::string kDataShown = "D?]2;X?/";
const std::string kMailShown = "M?[2J/";

BoardBuilder boardInOddDirectories() {
  BoardBuilder board;
  board.dataDirectory(kDataDir).mailDirectory(kMailDir);
  board.addUser(makeUser("GONE", storedDaysBefore(kToday, 400)));
  board.addMail({2, 2}).indexAllUsers();
  return board;
}

void expectNoDirectoryBytes(const std::string& text) {
  EXPECT_EQ(text.find("\x1b]2;"), std::string::npos) << ::testing::PrintToString(text);
  EXPECT_EQ(text.find("\x1b[2J"), std::string::npos) << ::testing::PrintToString(text);
  EXPECT_EQ(text.find('\x07'), std::string::npos) << ::testing::PrintToString(text);
}

TEST(ReportPathsTest, DirectoryTextsAreShownWithControlBytesReplaced) {
  TempDir dir;
  boardInOddDirectories().write(dir.path());
  // shortmsg.dat missing: its path is shown as looked for, and the run's
  // stop at it names it too.
  ASSERT_EQ(std::remove((dir / (kDataDir + "shortmsg.dat")).c_str()), 0);
  for (const bool terminal : {true, false}) {
    SCOPED_TRACE(terminal ? "on a terminal" : "in a pipe");
    const ReportRun run = runReportIn(dir.path(), {"180"}, kToday, terminal);
    ASSERT_EQ(run.status, 0) << run.errors;
    for (const std::string& shown :
         {kDataShown + "users.dat: 3 records", kMailShown + "email.hdr: 1 header",
          "missing (looked for " + kDataShown + "shortmsg.dat)", kDataShown + "users.idx: 1 entry",
          kDataShown + "Harrowix.DAT: no earlier run recorded"}) {
      EXPECT_NE(run.out.find(shown), std::string::npos) << shown << "\n" << run.out;
    }
    expectNoDirectoryBytes(run.out);
  }
}

TEST(ReportPathsTest, AStopNamesThePathWithControlBytesReplaced) {
  TempDir dir;
  boardInOddDirectories().write(dir.path());
  ASSERT_EQ(std::remove((dir / (kDataDir + "users.dat")).c_str()), 0);
  const ReportRun run = runReportIn(dir.path(), {"180"}, kToday, true);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.errors, "harrowix-report: cannot open " + kDataShown +
                            "users.dat: No such file or directory\n");
  EXPECT_EQ(run.out, "");
}

}  // namespace
}  // namespace harrowix::testkit
