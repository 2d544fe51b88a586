// Texts of the board's files (the directories of Vellomar.dat, the log's
// name a journal keeps) never reach a stream raw: harrowix's standard-error
// lines and harrowix-undo --list show their control bytes as "?", on a pipe
// as on a terminal, so a damaged configuration cannot drive the terminal.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/run_helpers.h"
#include "support/temp_dir.h"

namespace harrowix::testkit {
namespace {

const CalendarDate kToday{2026, 3, 15};
// Clears the screen and sets the terminal's title, when written raw.
const std::string kDataDir = "D\x1b[2J\x1b]0;pwned\a/";
const std::string kShownDir = "D?[2J?]0;pwned?/";

BoardBuilder escapeBoard(const std::string& lastRun) {
  BoardBuilder board;
  board.dataDirectory(kDataDir);
  board.addUser(makeUser("ALPHA", storedDaysBefore(kToday, 400)));
  board.addMail({2, 2}).addShortMessage({2, "hi"}).indexAllUsers();
  board.lastRun(lastRun);
  return board;
}

bool hasControlBytes(const std::string& text) {
  for (const char c : text) {
    if (c == '\x1b' || c == '\a') return true;
  }
  return false;
}

TEST(BoardTextTest, HarrowixLinesShowTheDirectoryWithControlBytesReplaced) {
  {
    SCOPED_TRACE("a stop");
    TempDir dir;
    escapeBoard("").write(dir.path());
    std::remove((dir / (kDataDir + "Harrowix.DAT")).c_str());
    const InProcessResult run = runInProcess(dir.path(), {"180"}, kToday);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "harrowix: cannot open " + kShownDir +
                           "Harrowix.DAT: No such file or directory; an empty file is a valid "
                           "first last-run file (touch " +
                           kShownDir + "Harrowix.DAT)\n");
  }
  {
    SCOPED_TRACE("the date warning");
    TempDir dir;
    escapeBoard(std::to_string(dayNumberOfDate(daysBefore(kToday, 45)))).write(dir.path());
    const InProcessResult run = runInProcess(dir.path(), {"180", "/Y"}, kToday);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(
        run.err.rfind("harrowix: the last run (" + kShownDir + "Harrowix.DAT) was 45 days", 0), 0u)
        << run.err;
    EXPECT_FALSE(hasControlBytes(run.err));
  }
}

TEST(BoardTextTest, TheUndoListShowsThePathsAndTheLogNameWithControlBytesReplaced) {
  TempDir dir;
  escapeBoard("").write(dir.path());
  ASSERT_EQ(runInProcess(dir.path(), {"180", "/L=w\x1b[31m.log"}, kToday).status, 0);
  const InProcessResult list = runUndoInProcess(dir.path(), {"--list"}, kToday);
  EXPECT_EQ(list.status, 0) << list.err;
  EXPECT_EQ(list.out, "Runs in " + kShownDir +
                          "Harrowix.UND, newest first\n"
                          "  3/15/126  harrowix 180 /L=w?[31m.log: 1 user weeded, 0 protected; "
                          "not undone\n");
}

}  // namespace
}  // namespace harrowix::testkit
