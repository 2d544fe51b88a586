// The three built programs as a cron job or a script starts them: --board
// in place of a cd, --quiet, usage errors said on standard error, and exit
// status 75 while another run holds the board.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "report/report_command_line.h"
#include "support/process.h"
#include "support/run_helpers.h"
#include "support/temp_dir.h"
#include "undo/undo_command_line.h"
#include "weeding/usage.h"

namespace harrowix::testkit {
namespace {

enum class Tool { kHarrowix, kReport, kUndo };

std::string nameOf(Tool tool) {
  switch (tool) {
    case Tool::kHarrowix:
      return "harrowix";
    case Tool::kReport:
      return "harrowix-report";
    case Tool::kUndo:
      return "harrowix-undo";
  }
  return "";
}

ProcessResult runTool(Tool tool, const std::vector<std::string>& args, const std::string& dir,
                      const std::string& input = "") {
  switch (tool) {
    case Tool::kHarrowix:
      return runHarrowixProcess(args, dir, input);
    case Tool::kReport:
      return runProcess(HARROWIX_REPORT_BINARY, args, dir, input);
    case Tool::kUndo:
      return runProcess(HARROWIX_UNDO_BINARY, args, dir, input);
  }
  return {};
}

// ALPHA (2) is weeded at 180 days, BETA (3) called 10 days ago. A last run
// `lastRunDaysAgo` before today (0: none) makes the run warn and ask.
BoardBuilder smallBoard(const CalendarDate& today, int lastRunDaysAgo = 0) {
  BoardBuilder board;
  board.addUser(makeUser("ALPHA", storedDaysBefore(today, 400)));
  board.addUser(makeUser("BETA", storedDaysBefore(today, 10)));
  board.addMail({2, 3}).addShortMessage({2, "for alpha"}).indexAllUsers();
  board.lastRun(lastRunDaysAgo == 0
                    ? std::string()
                    : std::to_string(dayNumberOfDate(daysBefore(today, lastRunDaysAgo))));
  return board;
}

CalendarDate systemToday() {
  CalendarDate today;
  runOnSystemDate([&](const CalendarDate& date) {
    today = date;
    return ProcessResult{};
  });
  return today;
}

// Each program finds the board through --board while started elsewhere,
// and the directory it was started in stays empty: harrowix weeds, the
// report and the list show the run, and the undo puts users.dat back.
TEST(BoardOptionTest, EachProgramWorksInTheNamedDirectory) {
  TempDir board;
  TempDir elsewhere;
  smallBoard(systemToday()).write(board.path());
  const Bytes users = readBytes(board / "users.dat");
  const std::string dir = board.path();
  struct Case {
    Tool tool;
    std::vector<std::string> args;
    int status;
    std::string shows;  // a piece of standard output
  };
  const Case cases[] = {
      {Tool::kHarrowix, {"--board", dir, "180", "/Y"}, 0, "1 user(s) WEEDED!"},
      {Tool::kReport, {"--board=" + dir}, 0, "Harrowix board report for "},
      {Tool::kUndo, {"--list", "--board", dir}, 0, "harrowix 180 /Y: 1 user weeded"},
      {Tool::kUndo, {"--board=" + dir, "--yes"}, 0, "ALPHA"},
      {Tool::kUndo, {"--board", dir, "--dry-run"}, 1, "Nothing left to undo."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(nameOf(c.tool) + " " + ::testing::PrintToString(c.args));
    const ProcessResult r = runTool(c.tool, c.args, elsewhere.path());
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find(c.shows), std::string::npos) << r.out;
    EXPECT_TRUE(treeStateOf(elsewhere.path()).bytes.empty()) << "a file appeared where it started";
  }
  EXPECT_EQ(readBytes(board / "users.dat"), users) << "the undo did not put users.dat back";
}

// A --board that cannot be used ends each program with status 1 and one
// line before anything is opened: the board and the directory started in
// stay as they were.
TEST(BoardOptionTest, ADirectoryThatCannotBeEnteredStopsBeforeAnything) {
  TempDir board;
  TempDir elsewhere;
  smallBoard(systemToday()).write(board.path());
  ageTree(board.path());
  const TreeState before = treeStateOf(board.path());
  const std::string missing = board / "no-such-dir";
  const std::string file = board / "users.dat";
  struct Case {
    std::vector<std::string> args;
    std::string line;  // after "<program>: "
  };
  const Case cases[] = {
      {{"--board=" + missing}, "--board " + missing + ": No such file or directory"},
      {{"--board", missing}, "--board " + missing + ": No such file or directory"},
      {{"--board", file}, "--board " + file + ": Not a directory"},
      {{"--board="}, "--board needs a directory (--board=DIR); {} --help shows the usage"},
      {{"--board"}, "--board needs a directory (--board=DIR); {} --help shows the usage"},
      {{"--board=" + board.path(), "--board", board.path()},
       "--board is given more than once; {} --help shows the usage"},
  };
  for (Tool tool : {Tool::kHarrowix, Tool::kReport, Tool::kUndo}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(nameOf(tool) + " " + ::testing::PrintToString(c.args));
      // What would change the board if the --board were taken.
      std::vector<std::string> args = c.args;
      if (tool == Tool::kHarrowix) args.insert(args.begin(), {"180", "/Y"});
      if (tool == Tool::kUndo) args.insert(args.begin(), "--yes");
      const ProcessResult r = runTool(tool, args, elsewhere.path());
      std::string line = c.line;
      if (line.find("{}") != std::string::npos) line.replace(line.find("{}"), 2, nameOf(tool));
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, nameOf(tool) + ": " + line + "\n");
      const TreeState after = treeStateOf(board.path());
      EXPECT_EQ(after.bytes, before.bytes);
      EXPECT_EQ(after.modified, before.modified);
      EXPECT_TRUE(treeStateOf(elsewhere.path()).bytes.empty());
    }
  }
}

// --quiet against the same command line without it, each on a board of its
// own: nothing on standard output after a complete run; after a stop, and
// from a question on, the whole output as ever.
TEST(QuietTest, SilentAfterACompleteRunAndAsEverOtherwise) {
  enum class Shown { kNothing, kAsEver };
  struct Case {
    std::vector<std::string> args;
    int lastRunDaysAgo;
    std::string input;
    Shown shown;
    int status;
  };
  const Case cases[] = {
      {{"180", "/Y"}, 0, "", Shown::kNothing, 0},
      {{"180", "/V", "/Y"}, 0, "", Shown::kNothing, 0},
      {{"180", "/Y", "--dry-run"}, 0, "", Shown::kNothing, 0},
      {{"18O", "/Q"}, 0, "", Shown::kNothing, 0},
      {{"abc"}, 0, "", Shown::kAsEver, 1},
      {{"180", "/D0"}, 0, "", Shown::kAsEver, 1},
      // The date warning, answered N, then Y.
      {{"180"}, 400, "N", Shown::kAsEver, 1},
      {{"180"}, 400, "Y", Shown::kAsEver, 0},
      // /A: N to the weeding, N to the protection.
      {{"180", "/A", "/Y"}, 0, "NN", Shown::kAsEver, 0},
      // The input ends at the question.
      {{"180", "/A", "/Y"}, 0, "", Shown::kAsEver, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args) + " keys " + c.input);
    ProcessResult loud;
    const SystemDateRun run = runOnSystemDate([&](const CalendarDate& today) {
      TempDir loudBoard;
      smallBoard(today, c.lastRunDaysAgo).write(loudBoard.path());
      loud = runHarrowixProcess(c.args, loudBoard.path(), c.input);
      TempDir quietBoard;
      smallBoard(today, c.lastRunDaysAgo).write(quietBoard.path());
      std::vector<std::string> args = c.args;
      args.insert(args.begin() + 1, "--quiet");
      return runHarrowixProcess(args, quietBoard.path(), c.input);
    });
    const ProcessResult& quiet = run.result;
    EXPECT_EQ(loud.status, c.status) << loud.out;
    EXPECT_EQ(quiet.status, c.status);
    EXPECT_EQ(quiet.err, loud.err) << "standard error stays as it is";
    switch (c.shown) {
      case Shown::kNothing:
        EXPECT_NE(loud.out, "");
        EXPECT_EQ(quiet.out, "");
        break;
      case Shown::kAsEver:
        EXPECT_EQ(quiet.out, loud.out);
        break;
    }
  }
}

std::string usageLine(const std::string& what) {
  return "harrowix: " + what + "; harrowix --help shows the usage\n";
}

// Each usage error exits 1 with the run's own text on standard output, as
// ever, and one line on standard error that a script sees with standard
// output thrown away; an unknown long option puts its usage on standard
// error, for all three programs.
TEST(UsageErrorTest, EachIsOneLineOnStandardError) {
  const std::string guardError = "\n\rError in '/D' Option!\n\r";
  const std::string daysUsage = kDaysErrorText + kUsageText;
  struct Case {
    Tool tool;
    std::vector<std::string> args;
    std::string dated;  // the run's text after "Weeding Users after ...", if shown
    std::string out;    // else standard output after the banner
    std::string err;
  };
  const Case cases[] = {
      {Tool::kHarrowix, {}, "", daysUsage, usageLine("<days> is missing")},
      {Tool::kHarrowix,
       {"abc"},
       "",
       daysUsage,
       usageLine("<days> must be a number from 1 to 32767, not \"abc\"")},
      {Tool::kHarrowix,
       {"-n"},
       "",
       daysUsage,
       "harrowix: -n read as --dry-run\nharrowix: dry run: nothing is changed\n" +
           usageLine("<days> is missing")},
      {Tool::kHarrowix,
       {"30", "/D0"},
       guardError + kUsageText,
       "",
       usageLine("/D0: /D# takes a number of days from 1 to 32767")},
      {Tool::kHarrowix,
       {"30", "/V", "/Dx"},
       "Verbose Mode On\n\r" + guardError + kUsageText,
       "",
       usageLine("/Dx: /D# takes a number of days from 1 to 32767")},
      {Tool::kHarrowix,
       {"30", "/Lsysop.log"},
       "\n\rError in '/L' Command Line Option\n\r" + kUsageText,
       "",
       usageLine("/Lsysop.log: the log file is given as /L=<filename>")},
      // Said already by the note on the number: no second line.
      {Tool::kHarrowix, {"99999"}, "", daysUsage, "harrowix: 99999 days is more than 32767\n"},
      {Tool::kHarrowix,
       {"30", "--ask"},
       "",
       "",
       "harrowix: unknown option --ask\n\n" + usageText() + kLongOptionsHelp},
      {Tool::kReport,
       {"30", "--ask"},
       "",
       "",
       "harrowix-report: unknown option --ask\n\n" + std::string(kReportUsage)},
      {Tool::kUndo,
       {"--ask"},
       "",
       "",
       "harrowix-undo: unknown option --ask\n\n" + std::string(kUndoUsage)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(nameOf(c.tool) + " " + ::testing::PrintToString(c.args));
    TempDir dir;
    TreeState before;
    const SystemDateRun run = runOnSystemDate([&](const CalendarDate& today) {
      smallBoard(today).write(dir.path());
      ageTree(dir.path());
      before = treeStateOf(dir.path());
      return runTool(c.tool, c.args, dir.path());
    });
    const ProcessResult& r = run.result;
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
    if (c.tool != Tool::kHarrowix || c.err.find("unknown option") != std::string::npos) {
      EXPECT_EQ(r.out, "");
    } else if (!c.dated.empty()) {
      EXPECT_EQ(r.out, bannerText() + "Weeding Users after 30 days of inactivity from " +
                           dateTextOf(run.today) + "\n\r" + c.dated);
    } else {
      EXPECT_EQ(r.out, bannerText() + c.out);
    }
    EXPECT_EQ(treeStateOf(dir.path()).modified, before.modified) << "a file was touched";
  }
}

// users.dat locked by another process, as a run holds it: each program ends
// with 75, the "try again later" status, the report after a whole report;
// with the lock free the same command lines end as ever.
TEST(BusyBoardTest, AnotherRunHoldingTheBoardIsStatus75) {
  const char inUse[] = "\a\nUsers.dat is in use by another run!\a\n";
  struct Case {
    Tool tool;
    std::vector<std::string> args;
    std::string shows;  // a piece of standard output while the board is held
    int freeStatus;     // the status with the lock free
  };
  const Case cases[] = {
      {Tool::kHarrowix, {"180", "/Y"}, inUse, 0},
      {Tool::kHarrowix, {"--quiet", "180", "/Y"}, inUse, 0},
      {Tool::kReport, {"180"}, "Harrowix board report for ", 0},
      {Tool::kReport, {"--csv"}, "number,name,", 0},
      {Tool::kUndo, {"--dry-run"}, inUse, 1},
      {Tool::kUndo, {"--yes"}, inUse, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(nameOf(c.tool) + " " + ::testing::PrintToString(c.args));
    TempDir dir;
    smallBoard(systemToday()).write(dir.path());
    const int fd = ::open((dir / "users.dat").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    const ProcessResult held = runTool(c.tool, c.args, dir.path());
    ::close(fd);
    EXPECT_EQ(held.status, 75) << held.err;
    EXPECT_NE(held.out.find(c.shows), std::string::npos) << held.out;
    EXPECT_NE(held.err.find("another run holds users.dat"), std::string::npos) << held.err;

    const ProcessResult free = runTool(c.tool, c.args, dir.path());
    EXPECT_EQ(free.status, c.freeStatus) << free.out << free.err;
  }
}

}  // namespace
}  // namespace harrowix::testkit
