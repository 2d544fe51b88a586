// The system date guard inside whole in-process runs: when the last-run file
// raises a warning, what the operator is asked, what an abort leaves behind,
// and that every run that gets past the guard records today.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <optional>

#include "support/fault_env.h"
#include "support/run_helpers.h"
#include "support/temp_dir.h"

namespace harrowix::testkit {
namespace {

const CalendarDate kToday{2026, 3, 15};
constexpr int kTodayNumber = 15048;
constexpr char kTodayText[] = "3/15/126";
// Non-terminal output drops the bell of the warning.
const std::string kWarning = "\nPossible problem with System Date!  (Current = 3/15/126)\n\r";
const std::string kContinue = "Continue? [Y/n] ";
const std::string kWeeded = "DORA #2... WAXED!\n\r\n\r1 user(s) WEEDED!\n\r";

std::string echoOf(const std::string& option) {
  if (option == "/Y") return "Overriding Date Protection\n\r";
  if (option.rfind("/D", 0) == 0)
    return "Setting Internal Date Checking to " + option.substr(2) + " Day(s)\n\r";
  ADD_FAILURE() << "no echo known for " << option;
  return "";
}

std::string startupFor(const std::vector<std::string>& options) {
  std::vector<std::string> echoes;
  for (const std::string& option : options)
    echoes.push_back(echoOf(option));
  echoes.push_back(kDefaultLogEcho);
  return startupText(180, kTodayText, echoes);
}

// A board whose data files, the last-run file among them, live in data/; one
// user that any run past the guard weeds.
BoardBuilder guardBoard(std::optional<std::string> lastRun) {
  BoardBuilder board;
  board.dataDirectory("data/");
  board.addUser(makeUser("DORA", storedDaysBefore(kToday, 400)));
  board.addMail({2, 3}).addShortMessage({2, "hi"}).indexAllUsers();
  board.lastRun(std::move(lastRun));
  return board;
}

BoardBytes weededBytes(const BoardBuilder& board) {
  BoardBytes expected = builtBytes(board);
  setUserDeleted(expected.users, 2);
  setMailMarked(expected.mail, 0);
  clearShortMessage(expected.shortMessages, 0);
  expected.index.clear();
  setUserCount(expected.config, 0);
  return expected;
}

TEST(DateGuardTest, TodayIsTheDayNumberTheTablesAssume) {
  EXPECT_EQ(dayNumberOfDate(kToday), kTodayNumber);
}

struct GuardCase {
  const char* label;
  std::vector<std::string> options;
  std::string lastRun;
  bool warns;
  std::string keys;  // the answer at the prompt
  std::string echo;  // its echo
};

TEST(DateGuardTest, WarnsOnlyWhenTheLastRunLiesMoreThanGuardDaysBack) {
  const GuardCase cases[] = {
      {"empty file: no previous run", {}, "", false, "", ""},
      {"0: no previous run", {}, "0", false, "", ""},
      {"no number in the file", {}, "abc", false, "", ""},
      {"exactly 30 days ago", {}, "15018", false, "", ""},
      {"31 days ago, Y", {}, "15017", true, "Y", "Y"},
      {"31 days ago, line feed", {}, "15017", true, "\n", "\n"},
      {"31 days ago, ignored keys then y", {}, "15017", true, "x\r1y", "Y"},
      {"yesterday", {}, "15047", false, "", ""},
      {"today", {}, "15048", false, "", ""},
      {"clock set back", {}, "15100", false, "", ""},
      {"clock set back far", {}, "32000", false, "", ""},
      {"/Y: warning without a question", {"/Y"}, "15017", true, "", ""},
      {"/Y without reason to warn", {"/Y"}, "15018", false, "", ""},
      {"/D7, 8 days ago", {"/D7"}, "15040", true, "y", "Y"},
      {"/D7, 7 days ago", {"/D7"}, "15041", false, "", ""},
      {"/D1, 2 days ago", {"/D1"}, "15046", true, "Y", "Y"},
      {"/D100, 100 days ago", {"/D100"}, "14948", false, "", ""},
      {"hexadecimal, 31 days ago", {}, "0x3AA9", true, "Y", "Y"},
      {"hexadecimal, 30 days ago", {}, "0X3aaa", false, "", ""},
      {"octal, 31 days ago", {}, "035251", true, "Y", "Y"},
      {"octal, 30 days ago", {}, "035252", false, "", ""},
      {"white space, sign and trailing text", {}, " \t\n+15018 days", false, "", ""},
      {"negative day", {}, "-5", true, "Y", "Y"},
      {"value modulo 65536, 30 days ago", {}, "80554", false, "", ""},
      {"value modulo 65536, 31 days ago", {}, "80553", true, "Y", "Y"},
      {"huge /D past a later last run", {"/D32767"}, "30000", false, "", ""},
      {"huge /D past an early last run", {"/D32767"}, "1000", false, "", ""},
      {"/D32000, 32001 days back", {"/D32000"}, "-16953", true, "Y", "Y"},
      // Read as a stream: the number may come after any length of white
      // space and have any number of digits.
      {"a megabyte of white space, 31 days ago",
       {},
       std::string(1 << 20, ' ') + "15017",
       true,
       "Y",
       "Y"},
      {"a megabyte of digits, 31 days ago",
       {},
       "1" + std::string(1 << 20, '0') + "15017",
       true,
       "Y",
       "Y"},
      {"NUL bytes: no number", {}, std::string(1 << 20, '\0'), false, "", ""},
  };
  for (const GuardCase& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    const BoardBuilder board = guardBoard(c.lastRun);
    board.write(dir.path());
    std::vector<std::string> args{"180"};
    args.insert(args.end(), c.options.begin(), c.options.end());

    const InProcessResult run = runInProcess(dir.path(), args, kToday, c.keys);

    const bool asks = c.warns && c.options.end() == std::find(c.options.begin(), c.options.end(),
                                                              std::string("/Y"));
    std::string shown;
    if (c.warns) shown += kWarning;
    if (asks) shown += kContinue + c.echo + "\n\n";
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, startupFor(c.options) + shown + kWeeded);
    EXPECT_EQ(run.keysConsumed, c.keys.size());
    // The warning, and only the warning, says why on standard error.
    EXPECT_EQ(run.err.rfind("harrowix: the last run (data/Harrowix.DAT) was ", 0) == 0, c.warns)
        << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), c.warns ? 1 : 0) << run.err;
    EXPECT_EQ(readText(dir / "logs/SYSOP.LOG"), (c.warns ? dateProblemEntry(kTodayText) : "") +
                                                    colourWeededEntry("DORA", 2, kTodayText, 400));
    EXPECT_EQ(readText(dir / "data/Harrowix.DAT"), std::to_string(kTodayNumber));
    expectBoardFiles(dir.path(), board, weededBytes(board));
  }
}

// The warning's line on standard error: the file, how long ago, the limit
// and the ways on; at the end of the input (a run from cron) the stop's own
// line follows it.
TEST(DateGuardTest, TheWarningSaysWhyOnStandardError) {
  const std::string tail = ", /D# sets the days\n";
  const std::string asked = "; Y goes on, /Y skips this question" + tail;
  const struct {
    std::vector<std::string> options;
    std::string lastRun;
    std::string keys;
    int status;
    std::string errors;
  } cases[] = {
      {{},
       "15005",
       "y",
       0,
       "harrowix: the last run (data/Harrowix.DAT) was 43 days ago, more than 30 (/D30)" + asked},
      {{"/D7"},
       "15040",
       "y",
       0,
       "harrowix: the last run (data/Harrowix.DAT) was 8 days ago, more than 7 (/D7)" + asked},
      {{"/Y"},
       "15017",
       "",
       0,
       "harrowix: the last run (data/Harrowix.DAT) was 31 days ago, more than 30 (/D30); /Y goes "
       "on without asking" +
           tail},
      {{"/D32000"},
       "-16953",
       "y",
       0,
       "harrowix: the last run (data/Harrowix.DAT) was 32001 days ago, more than 32000 "
       "(/D32000)" +
           asked},
      {{},
       "15005",
       "",
       1,
       "harrowix: the last run (data/Harrowix.DAT) was 43 days ago, more than 30 (/D30)" + asked +
           "harrowix: no answer: end of input\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lastRun + " " + c.keys);
    TempDir dir;
    guardBoard(c.lastRun).write(dir.path());
    std::vector<std::string> args{"180"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const InProcessResult run = runInProcess(dir.path(), args, kToday, c.keys);
    EXPECT_EQ(run.status, c.status) << run.out;
    EXPECT_EQ(run.err, c.errors);
  }
}

// A last-run file without an end (a link to /dev/zero) is no regular file:
// the run refuses it at once, before anything is weeded, so it neither waits
// nor runs out of memory.
TEST(DateGuardTest, LastRunFileThatIsADeviceIsRefused) {
  TempDir dir;
  const BoardBuilder board = guardBoard(std::nullopt);
  board.write(dir.path());
  ASSERT_EQ(::symlink("/dev/zero", (dir / "data/Harrowix.DAT").c_str()), 0);

  const InProcessResult run = runInProcess(dir.path(), {"180"}, kToday);

  EXPECT_EQ(run.status, 1) << run.out;
  EXPECT_EQ(run.out, startupFor({}) + "\a\nError Opening .DAT file!\a\n");
  EXPECT_NE(run.err.find("data/Harrowix.DAT is a character device, not a file"), std::string::npos)
      << run.err;
  expectBoardFiles(dir.path(), board, builtBytes(board));
}

// An N at the prompt ends the run before anything is weeded; the log keeps
// the date-problem entry and the last-run file keeps the old day.
TEST(DateGuardTest, AnswerNAbortsWithTheLastRunFileUnchanged) {
  for (const std::string keys : {"N", "z\rn"}) {
    SCOPED_TRACE(keys);
    TempDir dir;
    const BoardBuilder board = guardBoard("15017");
    board.write(dir.path());
    writeText(dir / "logs/SYSOP.LOG", "earlier\r\n");

    const InProcessResult run = runInProcess(dir.path(), {"180"}, kToday, keys);

    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, startupFor({}) + kWarning + kContinue + "N\n\rAborted!\n\r");
    EXPECT_EQ(readText(dir / "logs/SYSOP.LOG"), "earlier\r\n" + dateProblemEntry(kTodayText));
    EXPECT_EQ(readText(dir / "data/Harrowix.DAT"), "15017");
    expectBoardFiles(dir.path(), board, builtBytes(board));
  }
}

// Without the last-run file the first run stops before anything is weeded,
// and does not create the file; a failure to rewrite it stops the same way.
TEST(DateGuardTest, LastRunFileThatCannotBeOpenedStops) {
  struct Case {
    const char* label;
    std::optional<std::string> lastRun;
    int failingOpen;  // of Harrowix.DAT, 0 for none
  };
  const Case cases[] = {
      {"missing", std::nullopt, 0},
      {"cannot be opened for reading", "15040", 1},
      {"cannot be opened for writing", "15040", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    const BoardBuilder board = guardBoard(c.lastRun);
    board.write(dir.path());
    FaultEnv env;
    if (c.failingOpen > 0) env.add({FaultOp::kOpen, "Harrowix.DAT", c.failingOpen});

    const InProcessResult run = runInProcess(dir.path(), {"180"}, kToday, "", env);

    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, startupFor({}) + "\a\nError Opening .DAT file!\a\n");
    expectBoardFiles(dir.path(), board, builtBytes(board));
    EXPECT_EQ(readText(dir / "logs/SYSOP.LOG"), "");
    if (c.lastRun) {
      EXPECT_EQ(readText(dir / "data/Harrowix.DAT"), *c.lastRun);
    } else {
      EXPECT_FALSE(fileExists(dir / "data/Harrowix.DAT"));
    }
  }
}

// The last-run file is looked for in the data directory only.
TEST(DateGuardTest, LastRunFileBesideTheConfigurationIsNotUsed) {
  TempDir dir;
  const BoardBuilder board = guardBoard(std::nullopt);
  board.write(dir.path());
  writeText(dir / "Harrowix.DAT", "");

  const InProcessResult run = runInProcess(dir.path(), {"180"}, kToday);

  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, startupFor({}) + "\a\nError Opening .DAT file!\a\n");
  EXPECT_EQ(readText(dir / "Harrowix.DAT"), "");
}

// A stop after the guard keeps the new day in the last-run file.
TEST(DateGuardTest, StopLaterInTheRunKeepsTheNewDay) {
  TempDir dir;
  const BoardBuilder board = guardBoard("15017");
  board.write(dir.path());
  std::remove((dir / "email.hdr").c_str());

  const InProcessResult run = runInProcess(dir.path(), {"180", "/Y"}, kToday);

  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, startupFor({"/Y"}) + kWarning + "\a\nCould not open Email.hdr!\a\n");
  EXPECT_EQ(readText(dir / "data/Harrowix.DAT"), std::to_string(kTodayNumber));
  EXPECT_EQ(readText(dir / "logs/SYSOP.LOG"), dateProblemEntry(kTodayText));
}

}  // namespace
}  // namespace harrowix::testkit

namespace harrowix::testkit {
namespace {

// A system date past 18 September 2074, the last day a 16-bit day number
// holds, would wrap today's day number negative: the run stops before it
// opens anything. The last day itself still runs.
TEST(DateGuardTest, SystemDatePastTheLastDayStopsBeforeAnythingIsOpened) {
  struct Case {
    CalendarDate date;
    bool stops;
  };
  const Case cases[] = {{{2074, 9, 18}, false}, {{2074, 9, 19}, true}, {{2080, 1, 1}, true}};
  for (const Case& c : cases) {
    const DateText date = dateTextOf(c.date);
    SCOPED_TRACE(date);
    TempDir dir;
    BoardBuilder board = guardBoard("32760");
    board.addUser(makeUser("EDNA", storedDaysBefore(c.date, 400)));
    board.indexAllUsers();
    board.write(dir.path());
    FaultEnv env;

    const InProcessResult run = runInProcess(dir.path(), {"180"}, c.date, "", env);

    const std::string startup = startupText(180, date, {kDefaultLogEcho});
    if (!c.stops) {
      EXPECT_EQ(run.status, 0);
      EXPECT_EQ(run.out.rfind(startup, 0), 0u) << run.out;
      EXPECT_EQ(readText(dir / "data/Harrowix.DAT"), "32767");
      continue;
    }
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out,
              startup + "\a\nSystem date is past 9/18/174, the last date the board can hold!\a\n");
    EXPECT_EQ(run.err,
              "harrowix: the system date lies past 18 September 2074, the last day the board's "
              "16-bit day numbers can hold; nothing was changed\n");
    EXPECT_EQ(env.count(FaultOp::kOpen, "Vellomar.dat"), 0);
    expectBoardFiles(dir.path(), board, builtBytes(board));
    EXPECT_EQ(readText(dir / "data/Harrowix.DAT"), "32760");
    EXPECT_FALSE(fileExists(dir / "logs/SYSOP.LOG"));
  }
}

}  // namespace
}  // namespace harrowix::testkit
