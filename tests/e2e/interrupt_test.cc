// Signals sent to the built program at the moments a run waits: at a weed
// question, at the date prompt, in the middle of weeding a user, on a pipe
// and on a terminal; and a run whose standard output has no reader. Every
// case checks the output, the exit status and every file of the board.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <memory>

#include "bbsfiles/layouts.h"
#include "console/interrupts.h"
#include "support/fault_env.h"
#include "support/run_helpers.h"
#include "support/spawn.h"
#include "support/temp_dir.h"

namespace harrowix::testkit {
namespace {

const char kInterrupted[] = "\a\nInterrupted!\a\n";
const char kEarlierLog[] = "Earlier entry\r\n";

struct SignalCase {
  const char* name;
  int sig;
};
const SignalCase kSignals[] = {
    {"SIGINT", SIGINT}, {"SIGQUIT", SIGQUIT}, {"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}};

// The outcome of a spawned run, kept beside what runOnSystemDate returns.
struct Observed {
  std::string errors;  // standard error: a sanitizer report would land here
  bool reachedState = false;
};

// Four users: three candidates at 180 days and one who called lately.
// ALPHA #2 shares mail with BETA #3 and has two short messages.
void addFourUsers(BoardBuilder& board, const CalendarDate& today) {
  board.userCount(20);
  board.addUser(makeUser("ALPHA", storedDaysBefore(today, 400)));  // 2
  board.addUser(makeUser("BETA", storedDaysBefore(today, 300)));   // 3
  board.addUser(makeUser("CORA", storedDaysBefore(today, 200)));   // 4
  board.addUser(makeUser("DORIS", storedDaysBefore(today, 10)));   // 5
  board.addMail({2, 3}).addMail({3, 4}).addMail({5, 2}).addMail({4, 4}).addMail({2, 2, true});
  board.addShortMessage({2, "for alpha"})
      .addShortMessage({3, "for beta"})
      .addShortMessage({2, "alpha again"})
      .addShortMessage({-1, "free"})
      .addShortMessage({4, "for cora"});
  board.indexAllUsers().addIndexEntry(2);
}

// The board after exactly ALPHA was weeded, with the index and the count
// that go with it.
BoardBytes alphaWeeded(const BoardBuilder& board) {
  BoardBytes expected = builtBytes(board);
  setUserDeleted(expected.users, 2);
  for (size_t m : {0, 2, 4})
    setMailMarked(expected.mail, m);
  clearShortMessage(expected.shortMessages, 0);
  clearShortMessage(expected.shortMessages, 2);
  expected.index = keepIndexEntries(expected.index, {1, 2, 3});
  setUserCount(expected.config, 19);
  return expected;
}

bool endsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The first candidate is answered Y on the pipe; the signal arrives while the
// program waits for the second candidate's answer. ALPHA is weeded whole,
// BETA is neither weeded nor protected, CORA is never reached, and the
// completion still rebuilds the index and lowers the count for ALPHA.
TEST(InterruptTest, SignalAtTheSecondWeedQuestion) {
  for (const SignalCase& s : kSignals) {
    SCOPED_TRACE(s.name);
    std::unique_ptr<TempDir> dir;
    BoardBuilder board;
    Observed seen;
    const SystemDateRun run = runOnSystemDate([&](const CalendarDate& today) {
      dir = std::make_unique<TempDir>();
      board = BoardBuilder();
      addFourUsers(board, today);
      board.lastRun(std::to_string(dayNumberOfDate(daysBefore(today, 10))));
      board.write(dir->path());
      writeText(*dir / "logs/SYSOP.LOG", kEarlierLog);

      auto child = spawnHarrowix({"180", "/A"}, dir->path());
      seen.reachedState = child->waitForOutput("\n\rWeed ALPHA #2? (400 days) [Y/n] ");
      if (seen.reachedState) {
        child->send("y");
        seen.reachedState = child->waitForOutput("\n\rWeed BETA #3? (300 days) [Y/n] ");
      }
      if (seen.reachedState) child->signal(s.sig);
      const int status = child->wait();
      seen.errors = child->errors();
      return ProcessResult{child->output(), status, child->errors()};
    });
    ASSERT_TRUE(seen.reachedState) << run.result.out;
    const DateText date = dateTextOf(run.today);

    EXPECT_EQ(run.result.status, 1);
    EXPECT_EQ(run.result.out, startupText(180, date, {"Ask Before Delete\n\r", kDefaultLogEcho}) +
                                  "\n\rWeed ALPHA #2? (400 days) [Y/n] Y\n"
                                  "ALPHA #2... WAXED!\n\r"
                                  "\n\rWeed BETA #3? (300 days) [Y/n] "
                                  "\n\r1 user(s) WEEDED!\n\r" +
                                  kInterrupted);
    EXPECT_EQ(seen.errors, std::string("harrowix: interrupted by ") + s.name +
                               " after 1 user weeded; the index and the user count agree with "
                               "them; harrowix-undo puts them back\n");
    expectBoardFiles(dir->path(), board, alphaWeeded(board));
    EXPECT_EQ(readText(*dir / "logs/SYSOP.LOG"),
              kEarlierLog + colourWeededEntry("ALPHA", 2, date, 400));
    EXPECT_EQ(readText(*dir / "Harrowix.DAT"), std::to_string(dayNumberOfDate(run.today)));
    EXPECT_FALSE(fileExists(*dir / "users.tmp"));
  }
}

// A signal at the date prompt is the answer N: nothing echoed, no
// "Interrupted!", the last-run file keeps the old day, the log keeps the
// date-problem entry.
TEST(InterruptTest, SignalAtTheDatePromptAborts) {
  for (const SignalCase& s : kSignals) {
    SCOPED_TRACE(s.name);
    std::unique_ptr<TempDir> dir;
    BoardBuilder board;
    std::string lastRun;
    Observed seen;
    const SystemDateRun run = runOnSystemDate([&](const CalendarDate& today) {
      dir = std::make_unique<TempDir>();
      board = BoardBuilder();
      addFourUsers(board, today);
      lastRun = std::to_string(dayNumberOfDate(daysBefore(today, 45)));
      board.lastRun(lastRun);
      board.write(dir->path());
      writeText(*dir / "logs/SYSOP.LOG", kEarlierLog);

      auto child = spawnHarrowix({"180"}, dir->path());
      seen.reachedState = child->waitForOutput("Continue? [Y/n] ");
      if (seen.reachedState) child->signal(s.sig);
      const int status = child->wait();
      seen.errors = child->errors();
      return ProcessResult{child->output(), status, child->errors()};
    });
    ASSERT_TRUE(seen.reachedState) << run.result.out;
    const DateText date = dateTextOf(run.today);

    EXPECT_EQ(run.result.status, 1);
    EXPECT_EQ(run.result.out, startupText(180, date, {kDefaultLogEcho}) +
                                  "\nPossible problem with System Date!  (Current = " + date +
                                  ")\n\rContinue? [Y/n] \n\rAborted!\n\r");
    // The warning's reason, and no line of a stop.
    EXPECT_EQ(seen.errors,
              "harrowix: the last run (Harrowix.DAT) was 45 days ago, more than 30 (/D30); Y goes "
              "on, /Y skips this question, /D# sets the days\n");
    expectBoardFiles(dir->path(), board, builtBytes(board));
    EXPECT_EQ(readText(*dir / "logs/SYSOP.LOG"), kEarlierLog + dateProblemEntry(date));
    EXPECT_EQ(readText(*dir / "Harrowix.DAT"), lastRun);
  }
}

struct TerminalCase {
  const char* label;
  std::vector<std::string> args;
  int lastRunDaysAgo;
  std::string prompt;      // shown when the program waits for the key
  std::string tail;        // how standard output ends
  std::string diagnostic;  // the standard-error line after it
  bool completes;          // phase 6 ran: the no-users entry is in the log
  bool newLastRun;         // Harrowix.DAT holds today
};

// On a terminal the key wait switches off echo and canonical input; a
// signal during the wait leaves the terminal exactly as it was before the
// run.
TEST(InterruptTest, TerminalModeIsRestoredAfterSigint) {
  const TerminalCase cases[] = {
      {"at the weed question",
       {"180", "/A"},
       10,
       "\n\rWeed ALPHA #2? (400 days) [Y/n] ",
       "\n\rNo users WEEDED!\n\r" + std::string(kInterrupted),
       "harrowix: interrupted by SIGINT; no user was weeded\n",
       true,
       true},
      {"at the date prompt",
       {"180", "/A"},
       45,
       "Continue? [Y/n] ",
       "\n\rAborted!\n\r",
       "",
       false,
       false},
  };
  const termios before = plainTerminalMode();
  for (const TerminalCase& c : cases) {
    SCOPED_TRACE(c.label);
    std::unique_ptr<TempDir> dir;
    BoardBuilder board;
    std::string lastRun;
    Observed seen;
    bool modeKept = false;
    const SystemDateRun run = runOnSystemDate([&](const CalendarDate& today) {
      dir = std::make_unique<TempDir>();
      board = BoardBuilder();
      board.addUser(makeUser("ALPHA", storedDaysBefore(today, 400)));
      board.addMail({2, 2}).addShortMessage({2, "for alpha"}).indexAllUsers();
      lastRun = std::to_string(dayNumberOfDate(daysBefore(today, c.lastRunDaysAgo)));
      board.lastRun(lastRun);
      board.write(dir->path());

      SpawnOptions options;
      options.channel = Channel::kTerminal;
      options.terminalMode = &before;
      auto child = spawnHarrowix(c.args, dir->path(), options);
      termios start{};
      seen.reachedState = ::tcgetattr(child->terminal(), &start) == 0 &&
                          (start.c_lflag & ECHO) != 0 && (start.c_lflag & ICANON) != 0 &&
                          child->waitForOutput(c.prompt) &&
                          child->waitUntil([&] { return inKeyMode(child->terminal()); });
      if (seen.reachedState) child->signal(SIGINT);
      const int status = child->wait();
      termios after{};
      modeKept = ::tcgetattr(child->terminal(), &after) == 0 && sameTerminalMode(after, start);
      return ProcessResult{child->output(), status, child->errors()};
    });
    ASSERT_TRUE(seen.reachedState) << ::testing::PrintToString(run.result.out);
    const DateText date = dateTextOf(run.today);

    EXPECT_TRUE(modeKept) << "the terminal mode differs from the one before the run";
    EXPECT_EQ(run.result.status, 1);
    // Standard error shares the terminal: the stop's line follows the reset.
    EXPECT_TRUE(endsWith(run.result.out, c.tail + "\x1b[0m" + c.diagnostic))
        << ::testing::PrintToString(run.result.out);
    EXPECT_EQ(run.result.out.find("WAXED"), std::string::npos);
    expectBoardFiles(dir->path(), board, builtBytes(board));
    std::string log = c.lastRunDaysAgo > 30 ? dateProblemEntry(date) : "";
    if (c.completes) log += colourNoUsersEntry(date);
    EXPECT_EQ(readText(*dir / "logs/SYSOP.LOG"), log);
    EXPECT_EQ(readText(*dir / "Harrowix.DAT"),
              c.newLastRun ? std::to_string(dayNumberOfDate(run.today)) : lastRun);
  }
}

// `harrowix 180 /Y | head` with a reader that is gone before the first
// byte: every write to standard output fails, and the run still weeds the
// whole board and ends normally.
TEST(InterruptTest, RunWithoutAReaderOfItsOutputCompletes) {
  std::unique_ptr<TempDir> dir;
  BoardBuilder board;
  Observed seen;
  const SystemDateRun run = runOnSystemDate([&](const CalendarDate& today) {
    dir = std::make_unique<TempDir>();
    board = BoardBuilder();
    addFourUsers(board, today);
    board.lastRun(std::to_string(dayNumberOfDate(daysBefore(today, 45))));
    board.write(dir->path());

    SpawnOptions options;
    options.outputReaderGone = true;
    auto child = spawnHarrowix({"180", "/Y"}, dir->path(), options);
    child->closeInput();
    const int status = child->wait();
    seen.errors = child->errors();
    return ProcessResult{child->output(), status, child->errors()};
  });
  const DateText date = dateTextOf(run.today);

  EXPECT_EQ(run.result.status, 0) << "-1: ended by a signal";
  EXPECT_EQ(seen.errors,
            "harrowix: the last run (Harrowix.DAT) was 45 days ago, more than 30 (/D30); /Y goes "
            "on without asking, /D# sets the days\n");
  BoardBytes expected = builtBytes(board);
  for (int16_t n : {2, 3, 4})
    setUserDeleted(expected.users, n);
  for (size_t m : {0, 1, 2, 3, 4})
    setMailMarked(expected.mail, m);
  for (size_t s : {0, 1, 2, 4})
    clearShortMessage(expected.shortMessages, s);
  expected.index = keepIndexEntries(expected.index, {3});
  setUserCount(expected.config, 17);
  expectBoardFiles(dir->path(), board, expected);
  EXPECT_EQ(readText(*dir / "logs/SYSOP.LOG"),
            dateProblemEntry(date) + colourWeededEntry("ALPHA", 2, date, 400) +
                colourWeededEntry("BETA", 3, date, 300) + colourWeededEntry("CORA", 4, date, 200));
  EXPECT_EQ(readText(*dir / "Harrowix.DAT"), std::to_string(dayNumberOfDate(run.today)));
  EXPECT_FALSE(fileExists(*dir / "users.tmp"));
}

// A signal comes while ALPHA's log entry is written, after the mail, the
// short messages and the console line (the seam raises it in the middle of
// the write). It does not stop ALPHA half-weeded: ALPHA's record is
// rewritten, and the run ends before BETA.
TEST(InterruptTest, SignalInTheMiddleOfAUserCompletesThatUser) {
  const CalendarDate today{2026, 3, 15};
  TempDir dir;
  BoardBuilder board;
  addFourUsers(board, today);
  board.lastRun(std::to_string(dayNumberOfDate(daysBefore(today, 10))));
  board.write(dir.path());
  FaultEnv env;
  Fault signalled{FaultOp::kWrite, "SYSOP.LOG", 1, 0, 0};
  signalled.signal = SIGINT;
  env.add(signalled);
  // As the built program does at its start.
  installInterruptHandlers();

  const InProcessResult run = runInProcess(dir.path(), {"180"}, today, "", env);
  ASSERT_TRUE(env.triggered());
  const DateText date = dateTextOf(today);

  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, startupText(180, date, {kDefaultLogEcho}) +
                         "ALPHA #2... WAXED!\n\r"
                         "\n\r1 user(s) WEEDED!\n\r" +
                         kInterrupted);
  EXPECT_EQ(run.err,
            "harrowix: interrupted by SIGINT after 1 user weeded; the index and the user count "
            "agree with them; harrowix-undo puts them back\n");
  EXPECT_EQ(readText(dir / "logs/SYSOP.LOG"), colourWeededEntry("ALPHA", 2, date, 400));
  expectBoardFiles(dir.path(), board, alphaWeeded(board));
  EXPECT_EQ(readText(dir / "Harrowix.DAT"), std::to_string(dayNumberOfDate(today)));
}

}  // namespace
}  // namespace harrowix::testkit

namespace harrowix::testkit {
namespace {

// Whether `pid` waits to write its standard output: in a write to it, or in
// poll(), where output waits for room on a full pipe.
bool waitingForOutput(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
  long number = -1;
  std::string firstArgument;
  if (!(in >> number >> firstArgument)) return false;
  return number == SYS_poll || number == SYS_ppoll ||
         (number == SYS_write && std::strtol(firstArgument.c_str(), nullptr, 16) == STDOUT_FILENO);
}

// Standard output is a pipe nobody reads, and it is full: a signal is seen
// at once, what cannot be written is dropped, and the run ends at its safe
// point with the index and the count in line with the users weeded so far.
TEST(InterruptTest, SignalWhileStandardOutputIsAFullPipeNobodyReads) {
  constexpr int kUsers = 3000;  // far more verbose lines than a pipe holds
  std::unique_ptr<TempDir> dir;
  BoardBuilder board;
  bool blocked = false, endedUnread = false;
  const SystemDateRun run = runOnSystemDate([&](const CalendarDate& today) {
    dir = std::make_unique<TempDir>();
    board = BoardBuilder();
    board.userCount(kUsers);
    for (int i = 0; i < kUsers; ++i)
      board.addUser(makeUser("A CALLER WITH A RATHER LONG NAME " + std::to_string(10000 + i),
                             storedDaysBefore(today, 400)));
    board.indexAllUsers();
    board.write(dir->path());

    auto child = spawnHarrowix({"180", "/V", "/Y"}, dir->path());
    blocked = child->waitUntilUnread([&] { return waitingForOutput(child->pid()); });
    if (blocked) child->signal(SIGTERM);
    endedUnread = child->waitUntilUnread([&] { return child->ended(); });
    const int status = child->wait();
    return ProcessResult{child->output(), status, child->errors()};
  });
  ASSERT_TRUE(blocked) << "the run never waited for room on its output";
  EXPECT_TRUE(endedUnread) << "the signal waited for a reader";
  EXPECT_EQ(run.result.status, 1);

  // Users are weeded in file order: the first `weeded` of them.
  const Bytes users = readBytes(*dir / "users.dat");
  int weeded = 0;
  while (weeded < kUsers &&
         (users[userOffset(static_cast<int16_t>(2 + weeded)) + user::kStatusFlags] &
          user::kDeletedBit) != 0)
    ++weeded;
  EXPECT_GT(weeded, 0);
  EXPECT_LT(weeded, kUsers) << "the run ended at its safe point, not at the end of the board";
  BoardBytes expected = builtBytes(board);
  std::vector<size_t> kept;
  std::string log;
  const DateText date = dateTextOf(run.today);
  for (int i = 0; i < kUsers; ++i) {
    if (i < weeded) {
      setUserDeleted(expected.users, static_cast<int16_t>(2 + i));
      log += colourWeededEntry("A CALLER WITH A RATHER LONG NAME " + std::to_string(10000 + i),
                               2 + i, date, 400);
    } else {
      kept.push_back(static_cast<size_t>(i));
    }
  }
  expected.index = keepIndexEntries(expected.index, kept);
  setUserCount(expected.config, static_cast<int16_t>(kUsers - weeded));
  expectBoardFiles(dir->path(), board, expected);
  EXPECT_EQ(readText(*dir / "logs/SYSOP.LOG"), log);
  EXPECT_EQ(run.result.err, "harrowix: interrupted by SIGTERM after " + std::to_string(weeded) +
                                " users weeded; the index and the user count agree with them; "
                                "harrowix-undo puts them back\n");
}

}  // namespace
}  // namespace harrowix::testkit
