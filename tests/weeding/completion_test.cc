// The end of a run: the user index and the user count follow the weeded
// users, and a run that weeded nobody touches neither and says so.
#include <gtest/gtest.h>

#include "bbsfiles/layouts.h"
#include "support/fault_env.h"
#include "support/run_helpers.h"
#include "support/temp_dir.h"

namespace harrowix::testkit {
namespace {

const CalendarDate kToday{2026, 3, 15};
constexpr char kTodayText[] = "3/15/126";

std::string startup(int threshold, const std::vector<std::string>& echoes = {kDefaultLogEcho}) {
  return startupText(threshold, kTodayText, echoes);
}

// Users 2 to 7; 3 and 6 are inactive.
BoardBuilder sixUsers() {
  BoardBuilder board;
  board.userCount(120);
  for (int16_t n = 2; n <= 7; ++n) {
    const bool inactive = n == 3 || n == 6;
    board.addUser(
        makeUser("USER" + std::to_string(n), storedDaysBefore(kToday, inactive ? 365 : 20)));
  }
  board.addMail({3, 6}).addShortMessage({6, "bye"});
  return board;
}

const char kTwoWeeded[] = "USER3 #3... WAXED!\n\rUSER6 #6... WAXED!\n\r";

TEST(CompletionTest, IndexLosesTheWeededUsersEntriesAndKeepsTheRestInOrder) {
  TempDir dir;
  BoardBuilder board = sixUsers();
  // Duplicates of a weeded user, an entry of a user not in the file, and a
  // trailing remainder shorter than an entry.
  for (int16_t n : {5, 2, 3, 7, 3, 4, 6, 99})
    board.addIndexEntry(n);
  board.trailingBytes("users.idx", userindex::kRecordSize - 1);
  board.write(dir.path());

  const InProcessResult run = runInProcess(dir.path(), {"180"}, kToday);

  BoardBytes expected = builtBytes(board);
  setUserDeleted(expected.users, 3);
  setUserDeleted(expected.users, 6);
  setMailMarked(expected.mail, 0);
  clearShortMessage(expected.shortMessages, 0);
  expected.index = keepIndexEntries(expected.index, {0, 1, 3, 5, 7});
  setUserCount(expected.config, 118);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, startup(180) + kTwoWeeded + "\n\r2 user(s) WEEDED!\n\r");
  expectBoardFiles(dir.path(), board, expected);
  EXPECT_EQ(readText(dir / "logs/SYSOP.LOG"), colourWeededEntry("USER3", 3, kTodayText, 365) +
                                                  colourWeededEntry("USER6", 6, kTodayText, 365));
  EXPECT_FALSE(fileExists(dir / "users.tmp"));
}

// The index lives in the data directory; "users.tmp" is made in the current
// directory and none is left behind.
TEST(CompletionTest, IndexInTheDataDirectoryIsReplacedThere) {
  TempDir dir;
  BoardBuilder board = sixUsers();
  board.dataDirectory("data/").mailDirectory("mail/");
  board.indexAllUsers();
  board.write(dir.path());

  const InProcessResult run = runInProcess(dir.path(), {"180"}, kToday);

  BoardBytes expected = builtBytes(board);
  setUserDeleted(expected.users, 3);
  setUserDeleted(expected.users, 6);
  setMailMarked(expected.mail, 0);
  clearShortMessage(expected.shortMessages, 0);
  expected.index = keepIndexEntries(expected.index, {0, 2, 3, 5});
  setUserCount(expected.config, 118);
  EXPECT_EQ(run.status, 0);
  expectBoardFiles(dir.path(), board, expected);
  EXPECT_FALSE(fileExists(dir / "users.tmp"));
  EXPECT_FALSE(fileExists(dir / "data/users.tmp"));
}

// Users were weeded, but the index has no entry of theirs: same content.
TEST(CompletionTest, IndexWithoutEntriesOfWeededUsersKeepsItsContent) {
  TempDir dir;
  BoardBuilder board = sixUsers();
  for (int16_t n : {7, 2, 5})
    board.addIndexEntry(n);
  board.write(dir.path());

  const InProcessResult run = runInProcess(dir.path(), {"180"}, kToday);

  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(sameBytes(readBytes(dir / "users.idx"), board.indexBytes()));
  EXPECT_EQ(userCountOf(readBytes(dir / "Vellomar.dat")), 118);
}

// A rebuild that cannot be completed stops with the old index in place; the
// users stay weeded and the count is not lowered.
TEST(CompletionTest, FailedRebuildKeepsTheOldIndex) {
  struct Case {
    const char* label;
    Fault fault;
    bool tempHoldsNewIndex;
  };
  const Case cases[] = {
      {"rename fails", {FaultOp::kRename, "users.tmp"}, true},
      {"flush to disk fails", {FaultOp::kSync, "users.tmp"}, false},
      {"close fails", {FaultOp::kClose, "users.tmp"}, false},
      {"the second entry cannot be written",
       {FaultOp::kWrite, "users.tmp", 1, userindex::kRecordSize},
       false},
      {"users.tmp cannot be created", {FaultOp::kOpen, "users.tmp"}, false},
      // Opened by the checks before the first change, refused to the rebuild.
      {"index cannot be opened", {FaultOp::kOpen, "users.idx", 2}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    BoardBuilder board = sixUsers();
    board.indexAllUsers();
    board.write(dir.path());
    FaultEnv env;
    env.add(c.fault);

    const InProcessResult run = runInProcess(dir.path(), {"180"}, kToday, "", env);

    BoardBytes expected = builtBytes(board);
    setUserDeleted(expected.users, 3);
    setUserDeleted(expected.users, 6);
    setMailMarked(expected.mail, 0);
    clearShortMessage(expected.shortMessages, 0);
    EXPECT_TRUE(env.triggered());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, startup(180) + kTwoWeeded + "\a\nError rebuilding user index!\a\n");
    expectBoardFiles(dir.path(), board, expected);
    EXPECT_EQ(readText(dir / "logs/SYSOP.LOG"), colourWeededEntry("USER3", 3, kTodayText, 365) +
                                                    colourWeededEntry("USER6", 6, kTodayText, 365));
    if (c.tempHoldsNewIndex) {
      EXPECT_TRUE(sameBytes(readBytes(dir / "users.tmp"),
                            keepIndexEntries(board.indexBytes(), {0, 2, 3, 5})));
    }
  }
}

// Nobody weeded: neither the index nor the configuration is rewritten, and
// the log gets the no-users entry in the board's format.
TEST(CompletionTest, NobodyWeededTouchesNeitherIndexNorConfiguration) {
  struct Case {
    const char* label;
    uint8_t plainLogSwitch;
    std::vector<std::string> options;
    std::string logFile;
    std::string entry;
  };
  const Case cases[] = {
      {"colour-coded log", 0, {}, "logs/SYSOP.LOG", colourNoUsersEntry(kTodayText)},
      {"plain log switch", 1, {}, "logs/SYSOP.LOG", plainNoUsersEntry(kTodayText)},
      {"log named on the command line",
       0,
       {"/L=WEED.LOG"},
       "logs/WEED.LOG",
       plainNoUsersEntry(kTodayText)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    BoardBuilder board;
    board.plainLogSwitch(c.plainLogSwitch);
    board.addUser(makeUser("RECENT", storedDaysBefore(kToday, 10)));
    board.addUser(makeUser("KEPT", storedDaysBefore(kToday, 400), true));
    board.addUser(makeUser("GONE", storedDaysBefore(kToday, 400), false, true));
    board.addMail({2, 3}).addShortMessage({4, "old"}).indexAllUsers();
    board.write(dir.path());
    writeText(dir / c.logFile, "before\r\n");
    for (const char* name : {"users.idx", "Vellomar.dat", "users.dat"})
      ageFile(dir / name);
    const int64_t indexTime = modifiedNanos(dir / "users.idx");
    const int64_t configTime = modifiedNanos(dir / "Vellomar.dat");
    const int64_t usersTime = modifiedNanos(dir / "users.dat");

    std::vector<std::string> args{"180"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const InProcessResult run = runInProcess(dir.path(), args, kToday);

    EXPECT_EQ(run.status, 0);
    const std::string echo =
        c.options.empty() ? std::string(kDefaultLogEcho) : "Logging to WEED.LOG\n\r";
    EXPECT_EQ(run.out, startup(180, {echo}) + "KEPT #3... Protected!\n\r\n\rNo users WEEDED!\n\r");
    expectBoardFiles(dir.path(), board, builtBytes(board));
    EXPECT_EQ(modifiedNanos(dir / "users.idx"), indexTime);
    EXPECT_EQ(modifiedNanos(dir / "Vellomar.dat"), configTime);
    EXPECT_EQ(modifiedNanos(dir / "users.dat"), usersTime);
    EXPECT_EQ(readText(dir / c.logFile), "before\r\n" + c.entry);
    EXPECT_FALSE(fileExists(dir / "users.tmp"));
  }
}

// More weeded users than the old fixed list held: all of them leave the
// index and the count goes down by the whole number.
TEST(CompletionTest, MoreThan999WeededUsers) {
  constexpr int kWeeded = 1005;
  TempDir dir;
  BoardBuilder board;
  board.userCount(1100);
  const std::string oldDate = storedDaysBefore(kToday, 400);
  for (int i = 0; i < kWeeded; ++i)
    board.addUser(makeUser("U" + std::to_string(i + 2), oldDate));
  const int16_t recent = board.addUser(makeUser("STAYS", storedDaysBefore(kToday, 1)));
  ASSERT_EQ(recent, kWeeded + 2);
  board.indexAllUsers();
  board.addMail({2, recent}).addMail({recent, recent}).addMail({1006, 600});
  board.addShortMessage({1006, "late"}).addShortMessage({recent, "stays"});
  board.write(dir.path());

  const InProcessResult run = runInProcess(dir.path(), {"180"}, kToday);

  BoardBytes expected = builtBytes(board);
  std::string shown, log;
  for (int16_t n = 2; n < recent; ++n) {
    setUserDeleted(expected.users, n);
    shown += "U" + std::to_string(n) + " #" + std::to_string(n) + "... WAXED!\n\r";
    log += colourWeededEntry("U" + std::to_string(n), n, kTodayText, 400);
  }
  setMailMarked(expected.mail, 0);
  setMailMarked(expected.mail, 2);
  clearShortMessage(expected.shortMessages, 0);
  expected.index = keepIndexEntries(expected.index, {kWeeded});
  setUserCount(expected.config, 95);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, startup(180) + shown + "\n\r1005 user(s) WEEDED!\n\r");
  expectBoardFiles(dir.path(), board, expected);
  EXPECT_EQ(readText(dir / "logs/SYSOP.LOG"), log);
}

// The count is lowered in 16 bits, and only the count changes.
TEST(CompletionTest, UserCountIsLoweredIn16Bits) {
  TempDir dir;
  BoardBuilder board = sixUsers();
  board.userCount(-32767);
  board.indexAllUsers();
  board.write(dir.path());

  const InProcessResult run = runInProcess(dir.path(), {"180"}, kToday);

  Bytes expected = board.configBytes();
  setUserCount(expected, 32767);
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(sameBytes(readBytes(dir / "Vellomar.dat"), expected));
}

// The configuration vanishing before the count update: the index is rebuilt
// already and stays so.
TEST(CompletionTest, ConfigurationMissingAtTheCountUpdate) {
  TempDir dir;
  BoardBuilder board = sixUsers();
  board.indexAllUsers();
  board.write(dir.path());
  FaultEnv env;
  // Read at the start, opened by the checks before the first change, gone
  // at the count update.
  env.add({FaultOp::kOpen, "Vellomar.dat", 3});

  const InProcessResult run = runInProcess(dir.path(), {"180"}, kToday, "", env);

  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, startup(180) + kTwoWeeded + "\a\nCould not open Vellomar.dat!\a\n");
  EXPECT_TRUE(
      sameBytes(readBytes(dir / "users.idx"), keepIndexEntries(board.indexBytes(), {0, 2, 3, 5})));
  EXPECT_TRUE(sameBytes(readBytes(dir / "Vellomar.dat"), board.configBytes()));
}

}  // namespace
}  // namespace harrowix::testkit
