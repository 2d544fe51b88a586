// The weeding pass inside whole in-process runs: which users are candidates,
// what each outcome shows in each mode, what an answer in ask mode changes,
// and what a file failure in the middle of the pass leaves behind.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <optional>

#include "bbsfiles/layouts.h"
#include "support/fault_env.h"
#include "support/files.h"
#include "support/run_helpers.h"
#include "support/temp_dir.h"

namespace harrowix::testkit {
namespace {

const CalendarDate kToday{2026, 3, 15};
constexpr int kTodayNumber = 15048;  // 15 March 2026
constexpr char kTodayText[] = "3/15/126";

std::string echoOf(const std::string& option) {
  if (option == "/V") return "Verbose Mode On\n\r";
  if (option == "/A") return "Ask Before Delete\n\r";
  ADD_FAILURE() << "no echo known for " << option;
  return "";
}

std::vector<std::string> argsOf(int threshold, const std::vector<std::string>& options) {
  std::vector<std::string> args{std::to_string(threshold)};
  args.insert(args.end(), options.begin(), options.end());
  return args;
}

std::string startupFor(int threshold, const std::vector<std::string>& options) {
  std::vector<std::string> echoes;
  for (const std::string& option : options)
    echoes.push_back(echoOf(option));
  echoes.push_back(kDefaultLogEcho);
  return startupText(threshold, kTodayText, echoes);
}

const char kNoneWeeded[] = "\n\rNo users WEEDED!\n\r";
const char kOneWeeded[] = "\n\r1 user(s) WEEDED!\n\r";

TEST(WeedingPassTest, TodayIsTheDayNumberTheTablesAssume) {
  EXPECT_EQ(dayNumberOfDate(kToday), kTodayNumber);
  EXPECT_EQ(dateTextOf(kToday), kTodayText);
}

enum class Outcome { kKept, kWeeded, kProtectedNow };

struct OutcomeCase {
  const char* label;
  int threshold;
  std::vector<std::string> options;
  int daysAgo;  // of the last call
  bool isProtected;
  bool deleted;
  std::string keys;
  size_t keysUsed;
  std::string userText;  // what the pass shows for ALICE #2
  Outcome outcome;
};

// One user, ALICE #2, on a board with mail and short messages of hers and of
// others; each case compares the whole output and every file.
TEST(WeedingPassTest, OutcomeOfEachCandidateInEachMode) {
  const std::string weed = "\n\rWeed ALICE #2? (400 days) [Y/n] ";
  const std::string protect = "\n\rSet ALICE's protection from deletion flag? [y/N] ";
  // clang-format off
  const OutcomeCase cases[] = {
      // label, threshold, options, days ago, protected, deleted, keys, keys used, shown, outcome
      {"threshold days ago, quiet", 180, {}, 180, false, false, "", 0, "", Outcome::kKept},
      {"threshold days ago, verbose", 180, {"/V"}, 180, false, false, "", 0,
       "ALICE #2 (180 days)... OK!\n\r", Outcome::kKept},
      {"one day more, quiet", 180, {}, 181, false, false, "", 0,
       "ALICE #2... WAXED!\n\r", Outcome::kWeeded},
      {"one day more, verbose", 180, {"/V"}, 181, false, false, "", 0,
       "ALICE #2 (181 days)... WAXED!\n\r", Outcome::kWeeded},
      {"last on in the future", 180, {"/V"}, -5, false, false, "", 0,
       "ALICE #2 (-5 days)... OK!\n\r", Outcome::kKept},
      {"threshold 1, last on yesterday", 1, {"/V"}, 1, false, false, "", 0,
       "ALICE #2 (1 days)... OK!\n\r", Outcome::kKept},
      {"threshold 1, last on two days ago", 1, {}, 2, false, false, "", 0,
       "ALICE #2... WAXED!\n\r", Outcome::kWeeded},
      {"protected, quiet", 180, {}, 400, true, false, "", 0,
       "ALICE #2... Protected!\n\r", Outcome::kKept},
      {"protected, verbose", 180, {"/V"}, 400, true, false, "", 0,
       "ALICE #2 (400 days)... Protected!\n\r", Outcome::kKept},
      {"protected, ask: never asked", 180, {"/A"}, 400, true, false, "", 0,
       "ALICE #2... Protected!\n\r", Outcome::kKept},
      {"protected, verbose and ask", 180, {"/V", "/A"}, 400, true, false, "", 0,
       "ALICE #2 (400 days)... Protected!\n\r", Outcome::kKept},
      {"protected below the threshold", 180, {"/V"}, 3, true, false, "", 0,
       "ALICE #2 (3 days)... OK!\n\r", Outcome::kKept},
      {"deleted, quiet: nothing shown", 180, {}, 400, false, true, "", 0,
       "", Outcome::kKept},
      {"deleted, verbose", 180, {"/V"}, 400, false, true, "", 0,
       "ALICE #2 (400 days)... Already Weeded!\n\r", Outcome::kKept},
      {"deleted, ask: never asked", 180, {"/A"}, 400, false, true, "", 0,
       "", Outcome::kKept},
      {"deleted, verbose and ask", 180, {"/V", "/A"}, 400, false, true, "", 0,
       "ALICE #2 (400 days)... ALICE #2... Already Weeded!\n\r", Outcome::kKept},
      {"deleted and protected: protection wins", 180, {"/V"}, 400, true, true, "", 0,
       "ALICE #2 (400 days)... Protected!\n\r", Outcome::kKept},
      {"deleted below the threshold", 180, {"/V"}, 10, false, true, "", 0,
       "ALICE #2 (10 days)... OK!\n\r", Outcome::kKept},
      {"ask below the threshold: not asked", 180, {"/A"}, 180, false, false, "", 0,
       "", Outcome::kKept},
      {"ask, Y", 180, {"/A"}, 400, false, false, "Yn", 1,
       weed + "Y\nALICE #2... WAXED!\n\r", Outcome::kWeeded},
      {"ask, line feed", 180, {"/A"}, 400, false, false, "\n", 1,
       weed + "\n\nALICE #2... WAXED!\n\r", Outcome::kWeeded},
      {"ask, ignored keys then y", 180, {"/A"}, 400, false, false, "x1\r y", 5,
       weed + "Y\nALICE #2... WAXED!\n\r", Outcome::kWeeded},
      {"ask, N then Y", 180, {"/A"}, 400, false, false, "NY", 2,
       weed + "N" + protect + "Y\n\nALICE #2... Protected!\n\r", Outcome::kProtectedNow},
      {"ask, ignored keys, n, ignored keys, y", 180, {"/A"}, 400, false, false, "q\rn7\ry", 6,
       weed + "N" + protect + "Y\n\nALICE #2... Protected!\n\r", Outcome::kProtectedNow},
      {"ask, N then N", 180, {"/A"}, 400, false, false, "NN", 2,
       weed + "N" + protect + "N\n\nALICE #2... SAVED!\n\r", Outcome::kKept},
      {"ask, N then line feed", 180, {"/A"}, 400, false, false, "n\n", 2,
       weed + "N" + protect + "\n\n\nALICE #2... SAVED!\n\r", Outcome::kKept},
      {"verbose and ask, Y", 180, {"/V", "/A"}, 400, false, false, "Y", 1,
       "ALICE #2 (400 days)... ASKING...\n\r" + weed + "Y\nWAXED!\n\r", Outcome::kWeeded},
      {"verbose and ask, N then Y", 180, {"/V", "/A"}, 400, false, false, "NY", 2,
       "ALICE #2 (400 days)... ASKING...\n\r" + weed + "N" + protect + "Y\n\nProtected!\n\r",
       Outcome::kProtectedNow},
      {"verbose and ask, N then N", 180, {"/V", "/A"}, 400, false, false, "NN", 2,
       "ALICE #2 (400 days)... ASKING...\n\r" + weed + "N" + protect +
           "N\n\nALICE #2... SAVED!\n\r", Outcome::kKept},
  };
  // clang-format on
  for (const OutcomeCase& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    BoardBuilder board;
    board.userCount(57);
    board.addUser(makeUser("ALICE", storedDaysBefore(kToday, c.daysAgo), c.isProtected, c.deleted));
    board.addMail({2, 5}).addMail({7, 9}).addMail({5, 2}).addMail({3, 4, true});
    board.addShortMessage({2, "hello alice"})
        .addShortMessage({3, "hello you"})
        .addShortMessage({2, "again"});
    board.addIndexEntry(40).addIndexEntry(2).addIndexEntry(41);
    board.write(dir.path());

    FaultEnv env;  // no faults: counts the writes to users.dat
    const InProcessResult run =
        runInProcess(dir.path(), argsOf(c.threshold, c.options), kToday, c.keys, env);

    BoardBytes expected = builtBytes(board);
    std::string log = colourNoUsersEntry(kTodayText);
    std::string summary = kNoneWeeded;
    int userWrites = 0;
    if (c.outcome == Outcome::kWeeded) {
      setUserDeleted(expected.users, 2);
      setMailMarked(expected.mail, 0);
      setMailMarked(expected.mail, 2);
      clearShortMessage(expected.shortMessages, 0);
      clearShortMessage(expected.shortMessages, 2);
      expected.index = keepIndexEntries(expected.index, {0, 2});
      setUserCount(expected.config, 56);
      log = colourWeededEntry("ALICE", 2, kTodayText, c.daysAgo);
      summary = kOneWeeded;
      userWrites = 1;
    } else if (c.outcome == Outcome::kProtectedNow) {
      setUserProtected(expected.users, 2);
      userWrites = 1;
    }

    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, startupFor(c.threshold, c.options) + c.userText + summary);
    EXPECT_EQ(run.keysConsumed, c.keysUsed);
    EXPECT_EQ(env.count(FaultOp::kWrite, "users.dat"), userWrites);
    // Of the user's record only the byte with the bit set is written.
    EXPECT_EQ(env.bytesWritten("users.dat"), userWrites);
    expectBoardFiles(dir.path(), board, expected);
    EXPECT_EQ(readText(dir / "logs/SYSOP.LOG"), log);
    EXPECT_EQ(readText(dir / "Harrowix.DAT"), std::to_string(kTodayNumber));
    EXPECT_FALSE(fileExists(dir / "users.tmp"));
  }
}

struct DayZeroCase {
  const char* label;
  int threshold;
  std::string lastOn;
  std::optional<uint8_t> dateLength;
  bool isProtected;
  int days;  // inactivity shown and logged
  std::string userText;
  bool weeded;
};

// An empty date, or a stored year below 85, is day 0: the user has been
// inactive for as many days as today's day number.
TEST(WeedingPassTest, EmptyDatesAndYearsBefore85CountFromDayZero) {
  const DayZeroCase cases[] = {
      {"empty date", 180, "", std::nullopt, false, 15048, "BERT #2 (15048 days)... WAXED!\n\r",
       true},
      {"length byte 0 over old text", 180, "01/01/126", uint8_t{0}, false, 15048,
       "BERT #2 (15048 days)... WAXED!\n\r", true},
      {"year 84", 180, "12/31/84", std::nullopt, false, 15048, "BERT #2 (15048 days)... WAXED!\n\r",
       true},
      {"year 05", 180, "01/15/05", std::nullopt, false, 15048, "BERT #2 (15048 days)... WAXED!\n\r",
       true},
      {"year 85 is not day 0", 180, "01/02/85", std::nullopt, false, 15047,
       "BERT #2 (15047 days)... WAXED!\n\r", true},
      {"threshold of today's day number", 15048, "", std::nullopt, false, 15048,
       "BERT #2 (15048 days)... OK!\n\r", false},
      {"threshold one below today's day number", 15047, "", std::nullopt, false, 15048,
       "BERT #2 (15048 days)... WAXED!\n\r", true},
      {"empty date, protected", 180, "", std::nullopt, true, 15048,
       "BERT #2 (15048 days)... Protected!\n\r", false},
  };
  for (const DayZeroCase& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    BoardBuilder board;
    UserSpec bert = makeUser("BERT", c.lastOn, c.isProtected);
    bert.dateLength = c.dateLength;
    board.addUser(bert);
    board.addMail({2, 3}).addShortMessage({2, "hi"}).indexAllUsers();
    board.write(dir.path());

    const InProcessResult run =
        runInProcess(dir.path(), {std::to_string(c.threshold), "/V"}, kToday);

    BoardBytes expected = builtBytes(board);
    std::string log = colourNoUsersEntry(kTodayText);
    if (c.weeded) {
      setUserDeleted(expected.users, 2);
      setMailMarked(expected.mail, 0);
      clearShortMessage(expected.shortMessages, 0);
      expected.index.clear();
      setUserCount(expected.config, 0);
      log = colourWeededEntry("BERT", 2, kTodayText, c.days);
    }
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out,
              startupFor(c.threshold, {"/V"}) + c.userText + (c.weeded ? kOneWeeded : kNoneWeeded));
    expectBoardFiles(dir.path(), board, expected);
    EXPECT_EQ(readText(dir / "logs/SYSOP.LOG"), log);
  }
}

// Records 0 and 1 are never examined, even when they look like long-gone
// users; a file of two records or fewer examines nobody.
TEST(WeedingPassTest, RecordsZeroAndOneAreNeverExamined) {
  struct Case {
    const char* label;
    size_t wholeRecords;  // of the two leading records
    size_t extraBytes;    // a partial third record
  };
  const Case cases[] = {
      {"empty file", 0, 0},
      {"one record", 1, 0},
      {"two records", 2, 0},
      {"two records and a partial third", 2, user::kRecordSize - 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    BoardBuilder board;
    board.addMail({0, 1}).addShortMessage({0, "zero"}).addShortMessage({1, "one"});
    board.addIndexEntry(0).addIndexEntry(1);
    board.write(dir.path());
    // The leading records get a name and an old date, as if they were users.
    Bytes users = board.userBytes();
    for (int16_t n = 0; n < 2; ++n) {
      const size_t at = userOffset(n);
      const std::string name = n == 0 ? "ZERO" : "ONE";
      users[at + user::kName] = static_cast<uint8_t>(name.size());
      std::copy(name.begin(), name.end(), users.begin() + static_cast<long>(at + 1));
      const std::string date = "01/01/90";
      users[at + user::kLastOnDate] = static_cast<uint8_t>(date.size());
      std::copy(date.begin(), date.end(),
                users.begin() + static_cast<long>(at + user::kLastOnDate + 1));
      users[at + user::kGuardFlags] &= static_cast<uint8_t>(~user::kProtectedBit);
      users[at + user::kStatusFlags] &= static_cast<uint8_t>(~user::kDeletedBit);
    }
    users.resize(c.wholeRecords * user::kRecordSize + c.extraBytes);
    writeBytes(dir / "users.dat", users);

    const InProcessResult run = runInProcess(dir.path(), {"30", "/V"}, kToday);

    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, startupFor(30, {"/V"}) + kNoneWeeded);
    BoardBytes expected = builtBytes(board);
    expected.users = users;
    expectBoardFiles(dir.path(), board, expected);
    EXPECT_EQ(readText(dir / "logs/SYSOP.LOG"), colourNoUsersEntry(kTodayText));
  }
}

// Several users in one walk: each rewrite leaves the walk at the next record,
// and the user numbers follow the records.
TEST(WeedingPassTest, WalkGoesOnAfterEachRewrite) {
  TempDir dir;
  BoardBuilder board;
  for (int i = 0; i < 6; ++i)
    board.addUser(
        makeUser("U" + std::to_string(i + 2), storedDaysBefore(kToday, i % 2 == 0 ? 200 : 50)));
  board.indexAllUsers();
  board.write(dir.path());

  const InProcessResult run = runInProcess(dir.path(), {"100"}, kToday);

  BoardBytes expected = builtBytes(board);
  std::string log;
  for (int16_t n : {2, 4, 6}) {
    setUserDeleted(expected.users, n);
    log += colourWeededEntry("U" + std::to_string(n), n, kTodayText, 200);
  }
  expected.index = keepIndexEntries(expected.index, {1, 3, 5});
  setUserCount(expected.config, 3);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, startupFor(100, {}) + "U2 #2... WAXED!\n\rU4 #4... WAXED!\n\rU6 #6... " +
                         "WAXED!\n\r\n\r3 user(s) WEEDED!\n\r");
  expectBoardFiles(dir.path(), board, expected);
  EXPECT_EQ(readText(dir / "logs/SYSOP.LOG"), log);
}

struct MidRunCase {
  const char* label;
  std::function<void(const TempDir&, FaultEnv&)> arrange;
  // Changes beyond those of DAVE #3 being weeded in full.
  bool daveWeeded;
  bool daveMailMarked;
  bool erinMailMarked;
  bool daveRecordMarked;
  std::string shown;  // after the start-up
};

// A file failure in the middle of the pass stops the run where it happens:
// what was done stays done, the index and the user count stay untouched.
TEST(WeedingPassTest, FileFailureMidPassStopsWithEarlierUsersWeeded) {
  const std::string daveWaxed = "DAVE #3... WAXED!\n\r";
  const MidRunCase cases[] = {
      {"email.hdr missing at the first user to weed",
       [](const TempDir& d, FaultEnv&) { std::remove((d / "email.hdr").c_str()); }, false, false,
       false, false, "\a\nCould not open Email.hdr!\a\n"},
      // Found by the checks before the first change.
      {"shortmsg.dat missing at the first user to weed",
       [](const TempDir& d, FaultEnv&) { std::remove((d / "shortmsg.dat").c_str()); }, false, false,
       false, false, "\a\nCould not open Shortmsg.dat!\a\n"},
      // There when the checks before the first change open it, gone from
      // the look's find on: the pass meets the loss at the first user to
      // weed, after marking that user's mail.
      {"shortmsg.dat lost between the checks and the look's find",
       [](const TempDir&, FaultEnv& env) {
         env.add({FaultOp::kOpen, "shortmsg.dat", 2, 0, ENOENT, 0, true});
       },
       false, true, false, false, "\a\nCould not open Shortmsg.dat!\a\n"},
      // The file is held open from the look ahead on; the look asks for
      // its path's status only to look up the name (ERIN's find there asks
      // nothing), then come the checks before the first change, DAVE's find
      // in the pass and the query after his store, then ERIN's find.
      {"email.hdr's status query fails for the second user",
       [](const TempDir&, FaultEnv& env) {
         env.add({FaultOp::kStatus, "email.hdr", 5, 0, ENOENT});
       },
       true, true, false, true, daveWaxed + "\a\nCould not open Email.hdr!\a\n"},
      {"shortmsg.dat's status query fails for the second user",
       [](const TempDir&, FaultEnv& env) {
         env.add({FaultOp::kStatus, "shortmsg.dat", 5, 0, ENOENT});
       },
       true, true, true, true, daveWaxed + "\a\nCould not open Shortmsg.dat!\a\n"},
      {"the first weeded user's record cannot be saved",
       [](const TempDir&, FaultEnv& env) {
         env.add({FaultOp::kWrite, "users.dat", 1});
       },
       true, true, false, false, daveWaxed + "\n\aError Saving user record!\a\n"},
  };
  for (const MidRunCase& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    BoardBuilder board;
    board.userCount(30);
    board.addUser(makeUser("CAROL", storedDaysBefore(kToday, 10)));
    board.addUser(makeUser("DAVE", storedDaysBefore(kToday, 400)));
    board.addUser(makeUser("ERIN", storedDaysBefore(kToday, 500)));
    board.addMail({3, 4}).addMail({2, 3}).addMail({4, 9}).addMail({2, 2});
    board.addShortMessage({3, "for dave"}).addShortMessage({4, "for erin"});
    board.addShortMessage({2, "for carol"});
    board.indexAllUsers();
    board.write(dir.path());
    FaultEnv env;
    c.arrange(dir, env);

    const InProcessResult run = runInProcess(dir.path(), {"180"}, kToday, "", env);

    BoardBytes expected = builtBytes(board);
    if (c.daveMailMarked) {
      setMailMarked(expected.mail, 0);
      setMailMarked(expected.mail, 1);
    }
    if (c.daveWeeded) clearShortMessage(expected.shortMessages, 0);
    if (c.daveRecordMarked) setUserDeleted(expected.users, 3);
    if (c.erinMailMarked) {
      setMailMarked(expected.mail, 0);
      setMailMarked(expected.mail, 2);
    }
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, startupFor(180, {}) + c.shown);
    EXPECT_TRUE(sameBytes(readBytes(dir / "users.dat"), expected.users));
    EXPECT_TRUE(sameBytes(readBytes(dir / "users.idx"), expected.index));
    EXPECT_TRUE(sameBytes(readBytes(dir / "Vellomar.dat"), expected.config));
    if (fileExists(dir / "email.hdr")) {
      EXPECT_TRUE(sameBytes(readBytes(dir / "email.hdr"), expected.mail));
    }
    if (fileExists(dir / "shortmsg.dat")) {
      EXPECT_TRUE(sameBytes(readBytes(dir / "shortmsg.dat"), expected.shortMessages));
    }
    EXPECT_EQ(readText(dir / "logs/SYSOP.LOG"),
              c.daveWeeded ? colourWeededEntry("DAVE", 3, kTodayText, 400) : "");
    EXPECT_EQ(readText(dir / "Harrowix.DAT"), std::to_string(kTodayNumber));
    EXPECT_FALSE(fileExists(dir / "users.tmp"));
  }
}

// Keys that run out at a question end the pass like an interrupt: that
// candidate is left untouched, the completion runs whole for the users
// weeded so far, then "No answer: end of input!" and exit status 1.
TEST(WeedingPassTest, EndOfInputAtAQuestionEndsThePassAndTheCompletionRuns) {
  const std::string weedAda = "\n\rWeed ADA #2? (400 days) [Y/n] ";
  const std::string weedBo = "\n\rWeed BO #3? (300 days) [Y/n] ";
  const std::string protectBo = "\n\rSet BO's protection from deletion flag? [y/N] ";
  const std::string weedCy = "\n\rWeed CY #4? (250 days) [Y/n] ";
  const std::string weedDi = "\n\rWeed DI #5? (200 days) [Y/n] ";
  const std::string noAnswer = "\a\nNo answer: end of input!\a\n";
  struct Case {
    const char* keys;
    std::string shown;
    std::vector<int16_t> weeded;
    std::vector<size_t> indexKept;  // entries of users 2 to 6, from 0
  };
  const Case cases[] = {
      {"", weedAda + kNoneWeeded + noAnswer, {}, {0, 1, 2, 3, 4}},
      {"y",
       weedAda + "Y\n" + "ADA #2... WAXED!\n\r" + weedBo + "\n\r1 user(s) WEEDED!\n\r" + noAnswer,
       {2},
       {1, 2, 3, 4}},
      // At the protection question: BO is neither protected nor saved.
      {"yn",
       weedAda + "Y\n" + "ADA #2... WAXED!\n\r" + weedBo + "N" + protectBo +
           "\n\r1 user(s) WEEDED!\n\r" + noAnswer,
       {2},
       {1, 2, 3, 4}},
      // printf 'ynny': ADA weeded, BO saved, CY weeded, the input ends at DI.
      {"ynny",
       weedAda + "Y\n" + "ADA #2... WAXED!\n\r" + weedBo + "N" + protectBo + "N\n\n" +
           "BO #3... SAVED!\n\r" + weedCy + "Y\n" + "CY #4... WAXED!\n\r" + weedDi +
           "\n\r2 user(s) WEEDED!\n\r" + noAnswer,
       {2, 4},
       {1, 3, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    TempDir dir;
    BoardBuilder board;
    board.userCount(5);
    board.addUser(makeUser("ADA", storedDaysBefore(kToday, 400)));  // 2
    board.addUser(makeUser("BO", storedDaysBefore(kToday, 300)));   // 3
    board.addUser(makeUser("CY", storedDaysBefore(kToday, 250)));   // 4
    board.addUser(makeUser("DI", storedDaysBefore(kToday, 200)));   // 5
    board.addUser(makeUser("EVE", storedDaysBefore(kToday, 190)));  // 6
    for (int16_t u = 2; u <= 6; ++u)
      board.addMail({u, u}).addShortMessage({u, "for " + std::to_string(u)});
    board.indexAllUsers();
    board.write(dir.path());

    const InProcessResult run = runInProcess(dir.path(), {"180", "/A"}, kToday, c.keys);

    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, startupFor(180, {"/A"}) + c.shown);
    const size_t n = c.weeded.size();
    EXPECT_EQ(run.err, "harrowix: no answer: end of input" +
                           (n == 0 ? std::string()
                                   : " after " + std::to_string(n) + (n == 1 ? " user" : " users") +
                                         " weeded; the index and the user count agree with them; "
                                         "harrowix-undo puts them back") +
                           "\n");
    BoardBytes expected = builtBytes(board);
    std::string log;
    for (const int16_t u : c.weeded) {
      setUserDeleted(expected.users, u);
      setMailMarked(expected.mail, static_cast<size_t>(u - 2));
      clearShortMessage(expected.shortMessages, static_cast<size_t>(u - 2));
      log += colourWeededEntry(u == 2 ? "ADA" : "CY", u, kTodayText, u == 2 ? 400 : 250);
    }
    // The index holds none of the users weeded, the count went down by them.
    expected.index = keepIndexEntries(expected.index, c.indexKept);
    setUserCount(expected.config, static_cast<int16_t>(5 - c.weeded.size()));
    expectBoardFiles(dir.path(), board, expected);
    EXPECT_EQ(readText(dir / "logs/SYSOP.LOG"),
              c.weeded.empty() ? colourNoUsersEntry(kTodayText) : log);
    EXPECT_EQ(readText(dir / "Harrowix.DAT"), std::to_string(kTodayNumber));
  }
}

// A caller who logs on while the run goes on: just before the run asks
// for email.hdr's status the third time (its name's lookup, the checks
// before the first change, DAVE's find in the pass), ERIN's record gets
// today's date.
class ErinCallsIn : public EnvWrapper {
 public:
  ErinCallsIn(Env& base, std::string usersPath, Bytes erinNow)
      : EnvWrapper(base), usersPath_(std::move(usersPath)), erinNow_(std::move(erinNow)) {}
  bool status(const std::string& path, FileStatus* status) override {
    asked(path);
    return EnvWrapper::status(path, status);
  }
  bool identity(const std::string& path, FileStatus* status) override {
    asked(path);
    return EnvWrapper::identity(path, status);
  }

 private:
  void asked(const std::string& path) {
    if (!endsWith(path, "email.hdr") || ++asked_ != 3) return;
    Bytes users = readBytes(usersPath_);
    std::copy(erinNow_.begin(), erinNow_.end(), users.begin() + userOffset(4));
    writeBytes(usersPath_, users);
  }

  std::string usersPath_;
  Bytes erinNow_;
  int asked_ = 0;
};

// The look ahead read every record; the pass reads again only the records of
// the candidates it found, and decides each from its record as the file holds
// it then: ERIN, who called in meanwhile, is no longer weeded.
TEST(WeedingPassTest, ThePassReadsOnlyCandidatesAgainAndDecidesThemAsTheyAreNow) {
  const auto boardWith = [](int erinDaysAgo) {
    BoardBuilder board;
    board.userCount(30);
    board.addUser(makeUser("CAROL", storedDaysBefore(kToday, 10)));
    board.addUser(makeUser("DAVE", storedDaysBefore(kToday, 400)));
    board.addUser(makeUser("ERIN", storedDaysBefore(kToday, erinDaysAgo)));
    board.addUser(makeUser("FRED", storedDaysBefore(kToday, 20)));
    board.addUser(makeUser("GWEN", storedDaysBefore(kToday, 20)));
    board.addMail({3, 4}).addMail({4, 2});
    board.addShortMessage({3, "for dave"}).addShortMessage({4, "for erin"});
    board.indexAllUsers();
    return board;
  };
  TempDir dir;
  const BoardBuilder board = boardWith(500);
  board.write(dir.path());
  const BoardBytes erinCalled = builtBytes(boardWith(0));
  const Bytes erinNow(erinCalled.users.begin() + userOffset(4),
                      erinCalled.users.begin() + userOffset(5));
  FaultEnv counting;
  ErinCallsIn env(counting, dir / "users.dat", erinNow);

  const InProcessResult run = runInProcess(dir.path(), {"180"}, kToday, "", env);

  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, startupFor(180, {}) + "DAVE #3... WAXED!\n\r" + kOneWeeded);
  BoardBytes expected = builtBytes(board);
  expected.users = erinCalled.users;
  setUserDeleted(expected.users, 3);
  setMailMarked(expected.mail, 0);
  clearShortMessage(expected.shortMessages, 0);
  EXPECT_TRUE(sameBytes(readBytes(dir / "users.dat"), expected.users));
  EXPECT_TRUE(sameBytes(readBytes(dir / "email.hdr"), expected.mail));
  EXPECT_TRUE(sameBytes(readBytes(dir / "shortmsg.dat"), expected.shortMessages));
  EXPECT_EQ(readText(dir / "logs/SYSOP.LOG"), colourWeededEntry("DAVE", 3, kTodayText, 400));
  // The look: users 2 to 6; the pass: DAVE and ERIN again, and DAVE once
  // more right before his record's write.
  EXPECT_EQ(counting.bytesRead("users.dat"), static_cast<int64_t>((5 + 3) * user::kRecordSize));
}

}  // namespace
}  // namespace harrowix::testkit
