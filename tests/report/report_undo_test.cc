// The report's lines on the undo journal: after everything else, so nothing
// of the report moves; each run's state, the next one judged by a dry run of
// the undo; and reading the journal changes nothing.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "report_boards.h"
#include "support/run_helpers.h"

namespace harrowix::testkit {
namespace {

const CalendarDate kToday{2026, 6, 15};
const CalendarDate kLater{2026, 6, 16};

BoardBuilder undoBoard() {
  BoardBuilder board;
  board.dataDirectory("data/");
  board.userCount(5);
  board.addUser(makeUser("ANN", storedDaysBefore(kToday, 5)));     // 2
  board.addUser(makeUser("BOB", storedDaysBefore(kToday, 400)));   // 3
  board.addUser(makeUser("CY", storedDaysBefore(kToday, 900)));    // 4
  board.addUser(makeUser("DORA", storedDaysBefore(kToday, 250)));  // 5
  board.addMail({3, 4}).addMail({2, 5});
  board.addShortMessage({4, "hi"});
  board.indexAllUsers();
  return board;
}

TEST(ReportUndoTest, TheJournalsRunsFollowTheReportAndNothingElseMoves) {
  TempDir dir;
  undoBoard().write(dir.path());
  ASSERT_EQ(runInProcess(dir.path(), {"800", "/Y"}, kToday).status, 0);   // CY
  ASSERT_EQ(runInProcess(dir.path(), {"5000", "/Y"}, kToday).status, 0);  // nobody
  ASSERT_EQ(runInProcess(dir.path(), {"200", "/Y"}, kLater).status, 0);   // BOB, DORA
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, std::vector<std::string>{"90"}}) {
    SCOPED_TRACE(args.size());
    const auto before = snapshot(dir.path());
    const ReportRun with = runReportIn(dir.path(), args, kLater);
    EXPECT_EQ(snapshot(dir.path()), before);
    ASSERT_EQ(std::rename((dir / "data/Harrowix.UND").c_str(), (dir / "away").c_str()), 0);
    const ReportRun without = runReportIn(dir.path(), args, kLater);
    ASSERT_EQ(std::rename((dir / "away").c_str(), (dir / "data/Harrowix.UND").c_str()), 0);

    ASSERT_EQ(with.status, 0) << with.errors;
    const std::string section =
        "Undo journal data/Harrowix.UND, the latest runs\n"
        "  6/16/126  harrowix 200 /Y: 2 users weeded, 0 protected; harrowix-undo puts it back "
        "whole\n"
        "  6/15/126  harrowix 5000 /Y: nobody weeded or protected; can be undone after the newer "
        "runs\n"
        "  6/15/126  harrowix 800 /Y: 1 user weeded, 0 protected; can be undone after the newer "
        "runs\n";
    EXPECT_EQ(with.out, without.out + (args.empty() ? "\n" : "") + section);
  }

  // DORA's record edited since: the next undo would leave her.
  std::FILE* f = std::fopen((dir / "data/users.dat").c_str(), "r+b");
  ASSERT_NE(f, nullptr);
  std::fseek(f, static_cast<long>(userOffset(5) + 300), SEEK_SET);
  std::fputc('!', f);
  std::fclose(f);
  const ReportRun edited = runReportIn(dir.path(), {}, kLater);
  EXPECT_NE(edited.out.find("harrowix 200 /Y: 2 users weeded, 0 protected; harrowix-undo puts it "
                            "back in part, 1 user and 0 other changes left as changed since\n"),
            std::string::npos)
      << edited.out;

  ASSERT_EQ(runUndoInProcess(dir.path(), {"--yes"}, kLater).status, 3);
  const ReportRun undone = runReportIn(dir.path(), {}, kLater);
  // One undo, one run: the run that weeded nobody is next. It ran on the day
  // of the run before, so its Harrowix.DAT is as before it.
  EXPECT_NE(undone.out.find("harrowix 200 /Y: 2 users weeded, 0 protected; undone\n  6/15/126  "
                            "harrowix 5000 /Y: nobody weeded or protected; harrowix-undo finds "
                            "nothing of it to put back\n  6/15/126  harrowix 800 /Y: 1 user "
                            "weeded, 0 protected; can be undone after the newer runs\n"),
            std::string::npos)
      << undone.out;
  ASSERT_EQ(runUndoInProcess(dir.path(), {"--yes"}, kLater).status, 0);
  const ReportRun next = runReportIn(dir.path(), {}, kLater);
  EXPECT_NE(next.out.find("harrowix 5000 /Y: nobody weeded or protected; undone\n  6/15/126  "
                          "harrowix 800 /Y: 1 user weeded, 0 protected; harrowix-undo puts it "
                          "back whole\n"),
            std::string::npos)
      << next.out;
}

// A newest run that weeded nobody on a day of its own is the next undo,
// which puts back its Harrowix.DAT only.
TEST(ReportUndoTest, ARunThatWeededNobodyIsUndoneByItself) {
  TempDir dir;
  undoBoard().write(dir.path());
  ASSERT_EQ(runInProcess(dir.path(), {"800", "/Y"}, kToday).status, 0);   // CY
  ASSERT_EQ(runInProcess(dir.path(), {"5000", "/Y"}, kLater).status, 0);  // nobody
  const ReportRun run = runReportIn(dir.path(), {}, kLater);
  EXPECT_NE(run.out.find("  6/16/126  harrowix 5000 /Y: nobody weeded or protected; "
                         "harrowix-undo puts back its Harrowix.DAT\n  6/15/126  harrowix 800 "
                         "/Y: 1 user weeded, 0 protected; can be undone after the newer runs\n"),
            std::string::npos)
      << run.out;
}

TEST(ReportUndoTest, AJournalThatCannotBeReadIsShownAndTheReportGoesOn) {
  TempDir dir;
  undoBoard().write(dir.path());
  writeText(dir / "data/Harrowix.UND", "HXUNDO\x07");
  const ReportRun run = runReportIn(dir.path(), {}, kToday);
  EXPECT_EQ(run.status, 0) << run.errors;
  EXPECT_NE(run.out.find("  Cannot undo     Error reading Harrowix.UND!\n"), std::string::npos)
      << run.out;
}

}  // namespace
}  // namespace harrowix::testkit
