/*
 * Checks what reaches the activity log, byte for byte, and what happens when the log cannot be
 * opened or written. The first group of tests drives ActivityLog directly on a file in a temporary
 * directory; the second runs the whole program on a built board and also checks its output and
 * exit status. One table of entries serves both the fresh-log and the growing-log test. Failures
 * come from a FaultEnv passed in place of posixEnv(): a failed open stops the run, while a failed
 * write costs that entry and lets the run go on.
 */
#include "log/activity_log.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "app/run.h"
#include "base/fatal_stop.h"
#include "console/keys.h"
#include "console/output.h"
#include "support/board_builder.h"
#include "support/fault_env.h"
#include "support/files.h"
#include "support/run_helpers.h"
#include "support/stops.h"
#include "support/temp_dir.h"

namespace harrowix {
namespace {

using testkit::BoardBuilder;
using testkit::FaultEnv;
using testkit::FaultOp;
using testkit::fileExists;
using testkit::namesIn;
using testkit::readText;
using testkit::ScopedChdir;
using testkit::stopsWith;
using testkit::TempDir;
using testkit::writeText;

// Holds no line end after the closing bell; the whole-run tests add the "\n" that follows it in
// the program's output.
constexpr char kCannotOpen[] = "\a\nError Opening Log file!\a";

// The board's colour code: byte 3, then the palette selector as a byte.
std::string code(char selector) {
  // The braces matter: they build a string of exactly these two bytes, where parentheses would
  // mean three copies of `selector`. The selector is a raw value, so code(7) ends in byte 7, not
  // in the digit '7'.
  return std::string{'\x03', selector};
}

// `plain` has to be the mode the log is opened with, since the logging calls themselves take no
// mode; a case run on a log of the other mode would in general not give `bytes`.
struct EntryCase {
  const char* what;
  bool plain;
  std::function<void(ActivityLog&)> log;
  std::string bytes;  // what the entry adds to the file
};

// Plain and colour-coded forms carry the same words; the coded ones switch back with code(1) just
// before the CR LF. The date problem has no colour codes, so its bytes are the same in both modes.
// The numbers go to the ends of the 16-bit range, -32768 and 32767, to show that they are written
// in full with their sign.
std::vector<EntryCase> entryCases() {
  return {
      {"weeded user, plain", true,
       [](ActivityLog& l) { l.logWeededUser("JOHN DOE", 17, "3/5/92", 200); },
       "  >> JOHN DOE #17 was WAXED by Harrowix v.2.00 on 3/5/92!  (200 days)\r\n"},
      {"weeded user, colour-coded", false,
       [](ActivityLog& l) { l.logWeededUser("JOHN DOE", 17, "3/5/92", 200); },
       "  " + code(7) + ">> " + code(4) + "JOHN DOE #17" + code(3) + " was " + code(8) + "WAXED" +
           code(3) + " by Harrowix v.2.00 on 3/5/92!  (200 days)" + code(1) + "\r\n"},
      {"negative numbers, plain", true,
       [](ActivityLog& l) { l.logWeededUser("X", -5, "1/1/105", -30); },
       "  >> X #-5 was WAXED by Harrowix v.2.00 on 1/1/105!  (-30 days)\r\n"},
      {"extreme numbers, colour-coded", false,
       [](ActivityLog& l) { l.logWeededUser("Zed", -32768, "12/31/99", 32767); },
       "  " + code(7) + ">> " + code(4) + "Zed #-32768" + code(3) + " was " + code(8) + "WAXED" +
           code(3) + " by Harrowix v.2.00 on 12/31/99!  (32767 days)" + code(1) + "\r\n"},
      {"zero and an empty name, plain", true,
       [](ActivityLog& l) { l.logWeededUser("", 0, "1/1/85", 0); },
       "  >>  #0 was WAXED by Harrowix v.2.00 on 1/1/85!  (0 days)\r\n"},
      {"name written as it is, every line feed as CR LF", true,
       [](ActivityLog& l) { l.logWeededUser(std::string("A\x03\x05\xE9\nB"), 2, "3/5/92", 91); },
       std::string(
           "  >> A\x03\x05\xE9\r\nB #2 was WAXED by Harrowix v.2.00 on 3/5/92!  (91 days)\r\n")},
      {"no users weeded, plain", true, [](ActivityLog& l) { l.logNoUsersWeeded("3/5/92"); },
       "  >> Harrowix v.2.00 Ran on 3/5/92!  No users WEEDED!\r\n"},
      {"no users weeded, colour-coded", false, [](ActivityLog& l) { l.logNoUsersWeeded("3/5/92"); },
       "  " + code(7) + ">> " + code(3) + "Harrowix v.2.00 Ran on 3/5/92!  " + code(4) +
           "No users WEEDED!" + code(1) + "\r\n"},
      {"date problem, plain", true, [](ActivityLog& l) { l.logDateProblem("3/5/92"); },
       "\r\nPossible Problem with System Date - 3/5/92\r\n\r\n"},
      {"date problem, colour-coded", false, [](ActivityLog& l) { l.logDateProblem("11/30/124"); },
       "\r\nPossible Problem with System Date - 11/30/124\r\n\r\n"},
  };
}

TEST(ActivityLogTest, EveryEntryFormByteForByte) {
  // A new directory for each case lets the whole file be compared with that one entry's bytes.
  for (const EntryCase& c : entryCases()) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string path = dir / "SYSOP.LOG";
    ASSERT_FALSE(fileExists(path));
    ActivityLog log = ActivityLog::open(posixEnv(), path, c.plain);
    // Created on opening, with nothing written yet.
    ASSERT_TRUE(fileExists(path));
    EXPECT_EQ(readText(path), "");
    c.log(log);
    // On the disk as soon as it is logged, before the close.
    EXPECT_EQ(readText(path), c.bytes);
    // Closing must add nothing: the entry was complete on the disk before it.
    log.close();
    EXPECT_EQ(readText(path), c.bytes);
  }
}

TEST(ActivityLogTest, ExistingLogOnlyGrows) {
  TempDir dir;
  const std::string path = dir / "SYSOP.LOG";
  // Earlier text of the board, the last line without its line end.
  const std::string old = std::string("Caller #1 logged on\r\n") + code(4) + "half a line";
  writeText(path, old);
  ActivityLog log = ActivityLog::open(posixEnv(), path, false);
  EXPECT_EQ(readText(path), old);
  // Collects what the whole file must hold. The first entry follows "half a line" directly, so
  // opening a log neither cuts off an unfinished line nor ends it.
  std::string expected = old;
  for (const EntryCase& c : entryCases()) {
    SCOPED_TRACE(c.what);
    // The log was opened colour-coded, so the plain cases would not match it.
    if (c.plain) continue;
    c.log(log);
    expected += c.bytes;
    EXPECT_EQ(readText(path), expected);
  }
  log.close();
  EXPECT_EQ(readText(path), expected);
  // A second run appends after the first.
  ActivityLog again = ActivityLog::open(posixEnv(), path, true);
  // The mode belongs to the opened log, not to the file: this plain entry lands behind
  // colour-coded ones.
  again.logNoUsersWeeded("3/6/92");
  again.close();
  EXPECT_EQ(readText(path), expected + "  >> Harrowix v.2.00 Ran on 3/6/92!  No users WEEDED!\r\n");
}

TEST(ActivityLogTest, LogUnderAnotherCaseIsAppendedToUnderItsOwnName) {
  TempDir dir;
  ::mkdir((dir / "Logs").c_str(), 0777);
  writeText(dir / "Logs/sysop.log", "old\r\n");
  // Both the directory and the file are asked for in another case than they have on the disk.
  ActivityLog log = ActivityLog::open(posixEnv(), dir / "logs/SYSOP.LOG", true);
  log.logNoUsersWeeded("3/5/92");
  log.close();
  EXPECT_EQ(readText(dir / "Logs/sysop.log"),
            "old\r\n  >> Harrowix v.2.00 Ran on 3/5/92!  No users WEEDED!\r\n");
  // No second file or directory may appear under the requested spelling, or the board's log would
  // be split in two.
  EXPECT_FALSE(fileExists(dir / "Logs/SYSOP.LOG"));
  EXPECT_FALSE(fileExists(dir / "logs"));
}

TEST(ActivityLogTest, UnopenableLogStops) {
  TempDir dir;
  const StopKind logOpen{StopFile::kLog, StopOp::kOpen};
  // Missing log directory: nothing is created.
  EXPECT_TRUE(stopsWith([&] { ActivityLog::open(posixEnv(), dir / "logs/SYSOP.LOG", false); },
                        logOpen, kCannotOpen));
  EXPECT_FALSE(fileExists(dir / "logs"));
  // An empty log name leaves the bare directory.
  ::mkdir((dir / "logs").c_str(), 0777);
  EXPECT_TRUE(
      stopsWith([&] { ActivityLog::open(posixEnv(), dir / "logs/", true); }, logOpen, kCannotOpen));
  // The open itself failing.
  FaultEnv env;
  // Makes the first open of the log fail although its directory exists by now, so the stop comes
  // from the open itself.
  env.add({FaultOp::kOpen, "sysop.log", 1});
  EXPECT_TRUE(stopsWith([&] { ActivityLog::open(env, dir / "logs/SYSOP.LOG", false); }, logOpen,
                        kCannotOpen));
  EXPECT_FALSE(fileExists(dir / "logs/SYSOP.LOG"));
}

TEST(ActivityLogTest, FailedWriteDoesNotStop) {
  TempDir dir;
  const std::string path = dir / "SYSOP.LOG";
  FaultEnv env;
  // The numbers are which write to the file fails, counted from 1, and how many bytes it still
  // stores. Five bytes are exactly "  >> ", the start of the first entry. This relies on each
  // entry being a single write.
  env.add({FaultOp::kWrite, "sysop.log", 1, 5, ENOSPC});
  env.add({FaultOp::kWrite, "sysop.log", 3, 0, EIO});
  ActivityLog log = ActivityLog::open(env, path, true);
  // The default StopKind and "(no stop)" stand for a call that returns normally.
  EXPECT_TRUE(stopsWith(
      [&] {
        // The order of these four calls fixes which entries meet the faults: the first and third
        // fail. The second and fourth must still arrive, which shows that the log keeps writing
        // after a failure.
        log.logWeededUser("JOHN DOE", 17, "3/5/92", 200);
        log.logDateProblem("3/5/92");
        log.logNoUsersWeeded("3/5/92");
        log.logNoUsersWeeded("3/7/92");
      },
      StopKind{}, "(no stop)"));
  log.close();
  EXPECT_TRUE(env.triggered());
  // The first entry kept the 5 bytes stored before its write failed, the
  // third entry is missing; no entry is written twice.
  EXPECT_EQ(readText(path),
            "  >> \r\nPossible Problem with System Date - 3/5/92\r\n\r\n"
            "  >> Harrowix v.2.00 Ran on 3/7/92!  No users WEEDED!\r\n");
}

// ---- the log in a whole run ----

// Runs the whole program in `dir` on 5 March 1992.
testkit::InProcessResult runIn(const std::string& dir, const std::vector<std::string>& args,
                               Env& env = posixEnv()) {
  // This date is day 2620, with 1/1/85 as day 0: 2556 days for 1985 to 1991, then 31, 29 and 4.
  // The last-run values below are chosen against it.
  return testkit::runInProcess(dir, args, CalendarDate{1992, 3, 5}, "", env);
}

TEST(ActivityLogRunTest, EmptyLogNameStopsBeforeTheLastRunFileIsRead) {
  TempDir dir;
  BoardBuilder board;
  // A run that got as far as recording its day would replace this with 2620.
  board.lastRun("2600");
  board.write(dir.path());
  // No fault is added; this environment is here to count the opens.
  FaultEnv env;
  const testkit::InProcessResult run = runIn(dir.path(), {"90", "/L="}, env);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, testkit::startupText(90, "3/5/92", {"Logging to \n\r"}) + kCannotOpen + "\n");
  EXPECT_EQ(env.count(FaultOp::kOpen, "Harrowix.DAT"), 0);
  EXPECT_EQ(readText(dir / "Harrowix.DAT"), "2600");
  EXPECT_TRUE(namesIn(dir / "logs").empty());
}

TEST(ActivityLogRunTest, MissingLogDirectoryStopsTheRun) {
  TempDir dir;
  BoardBuilder board;
  board.logDirectory("nolog/");
  // The directory is removed only after the board is written, so the board still names a log
  // directory that the disk no longer has.
  board.write(dir.path());
  ::rmdir((dir / "nolog").c_str());
  const testkit::InProcessResult run = runIn(dir.path(), {"90"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out,
            testkit::startupText(90, "3/5/92", {testkit::kDefaultLogEcho}) + kCannotOpen + "\n");
  EXPECT_FALSE(fileExists(dir / "nolog"));
}

TEST(ActivityLogRunTest, FailingLogWritesDoNotStopTheRun) {
  TempDir dir;
  BoardBuilder board;
  board.write(dir.path());
  FaultEnv env;
  // With nobody to weed, the closing "No users WEEDED!" entry is the log's first write and the one
  // that fails.
  env.add({FaultOp::kWrite, "sysop.log", 1, 0, ENOSPC});
  const testkit::InProcessResult run = runIn(dir.path(), {"90"}, env);
  // The run completes, but a lost entry is not a success.
  EXPECT_EQ(run.status, 1) << run.out;
  EXPECT_TRUE(env.triggered());
  EXPECT_NE(run.out.find("\n\rNo users WEEDED!\n\r"), std::string::npos) << run.out;
  EXPECT_EQ(run.err,
            "harrowix: cannot write to the activity log logs/SYSOP.LOG: No space left on device; "
            "its entries of this run are lost\n");
  // The file is there but empty: opening created it, and the failed write stored nothing.
  EXPECT_EQ(readText(dir / "logs/SYSOP.LOG"), "");
}

TEST(ActivityLogRunTest, EntriesWrittenBeforeAStopStayInTheLog) {
  // Day 2500 lies far before 3/5/92 (day 2620): the date warning is logged,
  // then the prompt finds no key and the run stops.
  TempDir dir;
  BoardBuilder board;
  board.lastRun("2500");
  board.write(dir.path());
  writeText(dir / "logs/SYSOP.LOG", "old\r\n");
  const testkit::InProcessResult run = runIn(dir.path(), {"90"});
  EXPECT_EQ(run.status, 1);
  // Nothing follows the warning, as the run stopped before it could log a result.
  EXPECT_EQ(readText(dir / "logs/SYSOP.LOG"),
            "old\r\n\r\nPossible Problem with System Date - 3/5/92\r\n\r\n");
}

}  // namespace
}  // namespace harrowix
