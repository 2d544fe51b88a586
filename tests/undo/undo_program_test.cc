// harrowix-undo from its command line: the question and its answers, the dry
// run that changes nothing, the list, the lock of a run, the log entries in
// the run's form, the usage.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bbsfiles/layouts.h"
#include "support/fault_env.h"
#include "support/files.h"
#include "support/run_helpers.h"
#include "support/temp_dir.h"
#include "undo/undo_command_line.h"

namespace harrowix::testkit {
namespace {

const CalendarDate kToday{2026, 3, 15};
const CalendarDate kLater{2026, 3, 16};
constexpr char kQuestion[] = "Undo this run? [y/N] ";

using Tree = std::map<std::string, Bytes>;

// BOB (3) and CY (4) are weeded by 180 days; ANN stays.
BoardBuilder smallBoard() {
  BoardBuilder board;
  board.dataDirectory("data/");
  board.userCount(4);
  board.lastRun(std::string("15040"));
  board.addUser(makeUser("ANN", storedDaysBefore(kToday, 5)));    // 2
  board.addUser(makeUser("BOB", storedDaysBefore(kToday, 400)));  // 3
  board.addUser(makeUser("CY", storedDaysBefore(kToday, 900)));   // 4
  board.addMail({3, 4}).addMail({2, 3});
  board.addShortMessage({4, "hi"});
  board.indexAllUsers();
  return board;
}

const std::string kPreview =
    "Undo the run of 3/15/126 (day 15048): harrowix 180\n"
    "Puts back 2 users:\n"
    "  CY #4 (weeded); short message 0; index entry 2\n"
    "  BOB #3 (weeded); mail headers 0, 1; index entry 1\n"
    "  user count 2 -> 4\n"
    "  Harrowix.DAT as it was before the run\n";

class UndoProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    smallBoard().write(dir_.path());
    before_ = readTree(dir_.path());
    ASSERT_EQ(runInProcess(dir_.path(), {"180"}, kToday).status, 0);
    afterRun_ = readTree(dir_.path());
  }
  InProcessResult undo(const std::vector<std::string>& args, const std::string& keys = "") {
    return runUndoInProcess(dir_.path(), args, kLater, keys);
  }
  // The board files as before the run; the log and the journal only grew.
  void expectBoardAsBefore() {
    const Tree now = readTree(dir_.path());
    for (const auto& [path, bytes] : before_) {
      SCOPED_TRACE(path);
      if (path == "logs/SYSOP.LOG") continue;
      EXPECT_TRUE(sameBytes(now.at(path), bytes));
    }
  }
  TempDir dir_;
  Tree before_, afterRun_;
};

TEST_F(UndoProgramTest, AnythingButYAtTheQuestionUndoesNothing) {
  const struct {
    const char* keys;
    const char* echoed;
  } answers[] = {{"n", "N"}, {"\n", "\n"}, {"", ""}, {"xq", ""}};
  for (const auto& a : answers) {
    SCOPED_TRACE(a.keys);
    const InProcessResult run = undo({}, a.keys);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, kPreview + kQuestion + a.echoed + "\nNothing was undone.\n");
    EXPECT_EQ(readTree(dir_.path()), afterRun_);
  }
  const InProcessResult yes = undo({}, "y");
  EXPECT_EQ(yes.status, 0) << yes.err;
  EXPECT_EQ(yes.out, kPreview + kQuestion + "Y\n2 users RESTORED!\n");
  expectBoardAsBefore();
}

// Vellomar.dat is read once for the paths of the preview and the undo; each
// of them opens it again only to raise the count, the preview on its seam
// that keeps the write in memory.
TEST_F(UndoProgramTest, VellomarDatIsReadOnceAndOpenedAgainForTheCount) {
  FaultEnv env;
  const InProcessResult run = runUndoInProcess(dir_.path(), {"--yes"}, kLater, "", env);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(env.count(FaultOp::kOpen, "Vellomar.dat"), 3);
  expectBoardAsBefore();
}

TEST_F(UndoProgramTest, ADryRunShowsTheUndoAndChangesNothing) {
  for (const char* path : {"data/users.dat", "data/Harrowix.UND", "logs/SYSOP.LOG"})
    ageFile(dir_ / path);
  const int64_t journalTime = modifiedNanos(dir_ / "data/Harrowix.UND");
  const InProcessResult dry = undo({"--dry-run"});
  EXPECT_EQ(dry.status, 0);
  EXPECT_EQ(dry.out, kPreview + "Dry run: nothing was changed.\n");
  EXPECT_EQ(readTree(dir_.path()), afterRun_);
  EXPECT_EQ(modifiedNanos(dir_ / "data/Harrowix.UND"), journalTime);
  EXPECT_FALSE(fileExists(dir_ / "users.tmp"));

  // With BOB's record edited since, the dry run shows what it would leave.
  Bytes users = readBytes(dir_ / "data/users.dat");
  users[userOffset(3) + 100] ^= 0x01;
  writeBytes(dir_ / "data/users.dat", users);
  const InProcessResult left = undo({"--dry-run"});
  EXPECT_EQ(left.status, 0);
  EXPECT_NE(left.out.find("Puts back 1 user:\n  CY #4 (weeded); short message 0; index entry 2\n"
                          "  user count 2 -> 3\n"),
            std::string::npos)
      << left.out;
  EXPECT_NE(left.out.find("Left because it changed since the run:\n  BOB #3: the user record "
                          "changed since the run: nothing of this user is put back\n"),
            std::string::npos)
      << left.out;
}

// --dry-run opens nothing for writing and takes no lock of a run, so it
// works for a user who may only read the board, where the undo itself is
// refused before anything changes.
TEST_F(UndoProgramTest, ADryRunNeedsNoWriteAccessAndNoLock) {
  FaultEnv readOnly;
  readOnly.refuseWrites();
  const InProcessResult dry = runUndoInProcess(dir_.path(), {"--dry-run"}, kLater, "", readOnly);
  EXPECT_EQ(dry.status, 0) << dry.err;
  EXPECT_EQ(dry.out, kPreview + "Dry run: nothing was changed.\n");
  EXPECT_EQ(readOnly.count(FaultOp::kLock, "users.dat"), 0);
  EXPECT_EQ(readTree(dir_.path()), afterRun_);

  FaultEnv stillReadOnly;
  stillReadOnly.refuseWrites();
  const InProcessResult undone =
      runUndoInProcess(dir_.path(), {"--yes"}, kLater, "", stillReadOnly);
  EXPECT_EQ(undone.status, 1);
  EXPECT_EQ(undone.out, "\a\nCould not open Users.dat!\a\n");
  EXPECT_EQ(readTree(dir_.path()), afterRun_);
}

// One undo, one run: a newer run that weeded nobody is undone on its own,
// its Harrowix.DAT only, as the list and the question say.
TEST_F(UndoProgramTest, TheListShowsEveryRunNewestFirst) {
  ASSERT_EQ(runInProcess(dir_.path(), {"9000", "/V", "/L=WEED.LOG", "/D7"}, kLater).status, 0);
  const InProcessResult list = undo({"--list"});
  EXPECT_EQ(list.status, 0);
  EXPECT_EQ(list.out,
            "Runs in data/Harrowix.UND, newest first\n"
            "  3/16/126  harrowix 9000 /V /L=WEED.LOG /D7: nobody weeded or protected, "
            "Harrowix.DAT only; not undone\n"
            "  3/15/126  harrowix 180: 2 users weeded, 0 protected; not undone\n");
  const InProcessResult datOnly = undo({"--yes"});
  EXPECT_EQ(datOnly.status, 0) << datOnly.err;
  EXPECT_EQ(datOnly.out,
            "Undo the run of 3/16/126 (day 15049): harrowix 9000 /V /L=WEED.LOG /D7\n"
            "The run weeded and protected nobody: only Harrowix.DAT goes back\n"
            "  Harrowix.DAT as it was before the run\n"
            "Harrowix.DAT RESTORED!\n");
  EXPECT_EQ(readTree(dir_.path()).at("data/users.dat"), afterRun_.at("data/users.dat"));
  EXPECT_EQ(readText(dir_ / "data/Harrowix.DAT"), "15048");
  EXPECT_EQ(undo({"--list"}).out,
            "Runs in data/Harrowix.UND, newest first\n"
            "  3/16/126  harrowix 9000 /V /L=WEED.LOG /D7: nobody weeded or protected, "
            "Harrowix.DAT only; undone\n"
            "  3/15/126  harrowix 180: 2 users weeded, 0 protected; not undone\n");
  ASSERT_EQ(undo({"--yes"}).status, 0);
  expectBoardAsBefore();
  EXPECT_EQ(undo({"--list"}).out,
            "Runs in data/Harrowix.UND, newest first\n"
            "  3/16/126  harrowix 9000 /V /L=WEED.LOG /D7: nobody weeded or protected, "
            "Harrowix.DAT only; undone\n"
            "  3/15/126  harrowix 180: 2 users weeded, 0 protected; undone\n");
  const InProcessResult nothing = undo({"--yes"});
  EXPECT_EQ(nothing.status, 1);
  EXPECT_EQ(nothing.out, "Nothing left to undo.\n");
}

// The list never calls a run undone that an undo put back only in part,
// whether it left users that changed since or was cut short.
TEST_F(UndoProgramTest, TheListSaysWhatAnUndoLeft) {
  const std::string run = "  3/15/126  harrowix 180: 2 users weeded, 0 protected; ";
  {
    SCOPED_TRACE("cut short");
    FaultEnv env;
    env.add({FaultOp::kWrite, "users.dat", 2, 0, ENOSPC});
    EXPECT_EQ(runUndoInProcess(dir_.path(), {"--yes"}, kLater, "", env).status, 1);
    EXPECT_EQ(undo({"--list"}).out,
              "Runs in data/Harrowix.UND, newest first\n" + run +
                  "partly undone: an undo was cut short, and harrowix-undo finishes it\n");
  }
  // BOB's record edited since: the undo leaves him, exit status 3.
  Bytes users = readBytes(dir_ / "data/users.dat");
  users[userOffset(3) + 100] ^= 0x01;
  writeBytes(dir_ / "data/users.dat", users);
  EXPECT_EQ(undo({"--yes"}).status, 3);
  EXPECT_EQ(undo({"--list"}).out,
            "Runs in data/Harrowix.UND, newest first\n" + run +
                "partly undone: 1 user left because they changed since the run\n");
}

TEST(UndoVersionTest, TheVersionOnStandardOutput) {
  TempDir dir;
  const InProcessResult run = runUndoInProcess(dir.path(), {"--version"}, kToday);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "harrowix-undo 2.00\nMIT License, copyright 2026 the Harrowix developers\n");
  EXPECT_TRUE(readTree(dir.path()).empty());
}

// A run that stopped after weeding does not look like a whole one.
TEST(UndoListTest, ARunThatStoppedBeforeItsEndIsSaidSo) {
  TempDir dir;
  smallBoard().write(dir.path());
  // users.idx is there for the checks before the first change and gone at
  // the rebuild, after the pass.
  FaultEnv lost;
  lost.add({FaultOp::kOpen, "users.idx", 2, 0, ENOENT});
  ASSERT_EQ(runInProcess(dir.path(), {"180"}, kToday, "", lost).status, 1);
  const InProcessResult list = runUndoInProcess(dir.path(), {"--list"}, kLater);
  EXPECT_EQ(list.status, 0);
  EXPECT_EQ(list.out,
            "Runs in data/Harrowix.UND, newest first\n"
            "  3/15/126  harrowix 180: 2 users weeded, 0 protected, then the run stopped before "
            "its end: the next harrowix run finishes it; not undone\n");
}

// The dry run too, though it takes no lock itself: it tries a shared one.
TEST_F(UndoProgramTest, ARunHoldingTheLockKeepsTheUndoOut) {
  for (const char* option : {"--yes", "--dry-run"}) {
    SCOPED_TRACE(option);
    const int fd = ::open((dir_ / "data/users.dat").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    const InProcessResult run = undo({option});
    ::close(fd);
    EXPECT_EQ(run.status, 75);
    EXPECT_EQ(run.out, "\a\nUsers.dat is in use by another run!\a\n");
    EXPECT_EQ(run.err, "harrowix-undo: another run holds data/users.dat\n");
    EXPECT_EQ(readTree(dir_.path()), afterRun_);
  }
}

// Outside the board's directory the undo says where to run, naming itself.
TEST(UndoStopTest, WithoutVellomarDatTheUndoNamesItselfInTheHint) {
  TempDir dir;
  const InProcessResult run = runUndoInProcess(dir.path(), {"--yes"}, kToday);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "\a\nCould not open Vellomar.dat!\a\n");
  EXPECT_EQ(run.err,
            "harrowix-undo: cannot open Vellomar.dat: No such file or directory; harrowix-undo "
            "runs in the board's directory, the one that holds Vellomar.dat\n");
  EXPECT_TRUE(readTree(dir.path()).empty()) << "nothing was made";
}
// The entries go to the log the run wrote to, in its form.
TEST(UndoLogTest, EntriesGoToTheRunsLogInItsForm) {
  for (const bool plain : {false, true}) {
    SCOPED_TRACE(plain);
    TempDir dir;
    smallBoard().write(dir.path());
    const std::vector<std::string> args =
        plain ? std::vector<std::string>{"180", "/L=WEED.LOG"} : std::vector<std::string>{"180"};
    ASSERT_EQ(runInProcess(dir.path(), args, kToday).status, 0);
    const std::string log = dir / (plain ? "logs/WEED.LOG" : "logs/SYSOP.LOG");
    const std::string afterRun = readText(log);
    ASSERT_EQ(runUndoInProcess(dir.path(), {"--yes"}, kLater).status, 0);
    const std::string entry =
        plain ? "  >> CY #4 was RESTORED by Harrowix v.2.00 on 3/16/126!  (run of 3/15/126 "
                "undone)\r\n"
                "  >> BOB #3 was RESTORED by Harrowix v.2.00 on 3/16/126!  (run of 3/15/126 "
                "undone)\r\n"
                "  >> Harrowix v.2.00 Undid the run of 3/15/126 on 3/16/126!  2 user(s) "
                "RESTORED!\r\n"
              : "  \x03\x07>> \x03\x04"
                "CY #4\x03\x03 was \x03\x08RESTORED\x03\x03 by Harrowix "
                "v.2.00 on 3/16/126!  (run of 3/15/126 undone)\x03\x01\r\n"
                "  \x03\x07>> \x03\x04"
                "BOB #3\x03\x03 was \x03\x08RESTORED\x03\x03 by Harrowix "
                "v.2.00 on 3/16/126!  (run of 3/15/126 undone)\x03\x01\r\n"
                "  \x03\x07>> \x03\x03Harrowix v.2.00 Undid the run of 3/15/126 on 3/16/126!  "
                "\x03\x04"
                "2 user(s) RESTORED!\x03\x01\r\n";
    EXPECT_EQ(readText(log), afterRun + entry);
  }
}

TEST(UndoCommandLineTest, UsageAndUnknownArguments) {
  TempDir dir;
  const InProcessResult help = runUndoInProcess(dir.path(), {"--help"}, kToday);
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out, kUndoUsage);
  for (const char* arg : {"--force", "180"}) {
    SCOPED_TRACE(arg);
    const InProcessResult bad = runUndoInProcess(dir.path(), {arg}, kToday);
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.out, "");
    EXPECT_EQ(bad.err, std::string("harrowix-undo: ") +
                           (arg[0] == '-' ? "unknown option " : "unexpected argument ") + arg +
                           "\n\n" + kUndoUsage);
  }
  // Outside a board: the stop of a missing Vellomar.dat.
  const InProcessResult none = runUndoInProcess(dir.path(), {}, kToday);
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.out, "\a\nCould not open Vellomar.dat!\a\n");
}

}  // namespace
}  // namespace harrowix::testkit
