// Damaged and hostile board files, run end to end: each case states the
// whole output, the exit status and the bytes of every file afterwards.
#include <gtest/gtest.h>
#include <sys/types.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <optional>
#include <regex>

#include "bbsfiles/layouts.h"
#include "console/console.h"
#include "support/run_helpers.h"
#include "support/spawn.h"
#include "support/temp_dir.h"

namespace harrowix::testkit {
namespace {

const CalendarDate kToday{2026, 3, 15};
constexpr int kTodayNumber = 15048;
constexpr char kTodayText[] = "3/15/126";
const char kNoneWeeded[] = "\n\rNo users WEEDED!\n\r";

std::string summary(int weeded) {
  return weeded == 0 ? std::string(kNoneWeeded)
                     : "\n\r" + std::to_string(weeded) + " user(s) WEEDED!\n\r";
}

std::string startupFor(const std::vector<std::string>& options) {
  std::vector<std::string> echoes;
  for (const std::string& option : options) {
    if (option == "/V")
      echoes.push_back("Verbose Mode On\n\r");
    else if (option == "/Y")
      echoes.push_back("Overriding Date Protection\n\r");
    else if (option == "/A")
      echoes.push_back("Ask Before Delete\n\r");
    else
      ADD_FAILURE() << "no echo known for " << option;
  }
  echoes.push_back(kDefaultLogEcho);
  return startupText(180, kTodayText, echoes);
}

// The verbose report line of one user.
std::string verboseLine(const std::string& name, int user, int days, bool weeded) {
  return name + " #" + std::to_string(user) + " (" + std::to_string(days) + " days)... " +
         (weeded ? "WAXED!\n\r" : "OK!\n\r");
}

void truncateTo(const std::string& path, size_t size) {
  ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(size)), 0) << path;
}

void append(const std::string& path, const Bytes& tail) {
  Bytes b = readBytes(path);
  b.insert(b.end(), tail.begin(), tail.end());
  writeBytes(path, b);
}

Bytes slice(const Bytes& b, size_t from, size_t count) {
  return Bytes(b.begin() + static_cast<long>(from), b.begin() + static_cast<long>(from + count));
}

// The five board files as they are on disk now.
BoardBytes onDisk(const std::string& root, const BoardBuilder& board) {
  const std::string data = root + "/" + board.dataDir();
  return BoardBytes{readBytes(root + "/Vellomar.dat"), readBytes(data + "users.dat"),
                    readBytes(root + "/" + board.mailDir() + "email.hdr"),
                    readBytes(data + "shortmsg.dat"), readBytes(data + "users.idx")};
}

// One whole run on a board that `build` makes and `damage` then breaks.
struct BoardCase {
  const char* label;
  std::function<void(BoardBuilder&)> build;
  std::function<void(const TempDir&)> damage;  // may be empty
  std::vector<std::string> options;            // after the 180
  std::string shown;                           // after the start-up
  int status;
  std::function<void(BoardBytes&)> changes;  // from the damaged files to the files afterwards
  std::string log;
  std::string lastRunAfter;
};

void runBoardCase(const BoardCase& c) {
  SCOPED_TRACE(c.label);
  TempDir dir;
  BoardBuilder board;
  c.build(board);
  board.write(dir.path());
  if (c.damage) c.damage(dir);
  BoardBytes expected = onDisk(dir.path(), board);
  std::vector<std::string> args{"180"};
  args.insert(args.end(), c.options.begin(), c.options.end());

  const InProcessResult run = runInProcess(dir.path(), args, kToday);

  EXPECT_EQ(run.status, c.status);
  EXPECT_EQ(run.out, startupFor(c.options) + c.shown);
  if (c.changes) c.changes(expected);
  expectBoardFiles(dir.path(), board, expected);
  EXPECT_EQ(readText(dir / "logs/SYSOP.LOG"), c.log);
  EXPECT_EQ(readText(dir / "Harrowix.DAT"), c.lastRunAfter);
  EXPECT_FALSE(fileExists(dir / "users.tmp"));
}

const std::string kToday15048 = std::to_string(kTodayNumber);

// ALPHA #2, weeded in any run that examines it, with mail, a short message
// and an index entry of its own.
void alphaBoard(BoardBuilder& board) {
  board.addUser(makeUser("ALPHA", storedDaysBefore(kToday, 400)));
  board.addMail({2, 2}).addShortMessage({2, "for alpha"}).indexAllUsers();
}

void alphaWeeded(BoardBytes& b) {
  setUserDeleted(b.users, 2);
  setMailMarked(b.mail, 0);
  clearShortMessage(b.shortMessages, 0);
}

TEST(DamagedInputTest, UserFileLengths) {
  const std::string users = "users.dat";
  auto cut = [&](size_t size) { return [=](const TempDir& d) { truncateTo(d / users, size); }; };
  const std::string noneLog = colourNoUsersEntry(kTodayText);
  const BoardCase cases[] = {
      {"no records", alphaBoard, cut(0), {"/V"}, kNoneWeeded, 0, nullptr, noneLog, kToday15048},
      {"one record",
       alphaBoard,
       cut(user::kRecordSize),
       {"/V"},
       kNoneWeeded,
       0,
       nullptr,
       noneLog,
       kToday15048},
      {"two records",
       alphaBoard,
       cut(2 * user::kRecordSize),
       {"/V"},
       kNoneWeeded,
       0,
       nullptr,
       noneLog,
       kToday15048},
      {"two records and all but the last byte of a user",
       alphaBoard,
       cut(3 * user::kRecordSize - 1),
       {"/V"},
       kNoneWeeded,
       0,
       nullptr,
       noneLog,
       kToday15048},
      {"a user and the first half of another",
       [](BoardBuilder& b) {
         b.addUser(makeUser("ALPHA", storedDaysBefore(kToday, 400)));
         b.addUser(makeUser("BETA", storedDaysBefore(kToday, 400)));
         b.addMail({3, 2}).addShortMessage({2, "for alpha"}).addShortMessage({3, "for beta"});
         b.indexAllUsers();
       },
       cut(3 * user::kRecordSize + user::kRecordSize / 2),
       {"/V"},
       verboseLine("ALPHA", 2, 400, true) + summary(1),
       0,
       [](BoardBytes& b) {
         alphaWeeded(b);
         b.index = keepIndexEntries(b.index, {1});
         setUserCount(b.config, 1);
       },
       colourWeededEntry("ALPHA", 2, kTodayText, 400),
       kToday15048},
  };
  for (const BoardCase& c : cases)
    runBoardCase(c);
}

// One board whose users are the rows of a table: each row's user has a
// mail header, a short message and an index entry of its own, and the run
// (180 days, verbose) shows every row's line and changes exactly the rows
// weeded.
struct UserRow {
  const char* label;
  UserSpec user;
  int days;
  bool weeded;
  // The name as shown, when it is not the stored text: either given, or the
  // first `shownBytes` bytes after the length byte of the record.
  std::optional<std::string> shownName = std::nullopt;
  size_t shownBytes = 0;
};

void runUserRows(const std::vector<UserRow>& rows) {
  TempDir dir;
  BoardBuilder board;
  for (const UserRow& row : rows) {
    const int16_t u = board.addUser(row.user);
    board.addMail({u, u}).addShortMessage({u, row.label}).addIndexEntry(u);
  }
  board.write(dir.path());

  const InProcessResult run = runInProcess(dir.path(), {"180", "/V"}, kToday);

  const Bytes builtUsers = board.userBytes();
  BoardBytes expected = builtBytes(board);
  std::string shown, log;
  std::vector<size_t> kept;
  int weeded = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    const UserRow& row = rows[i];
    const auto u = static_cast<int16_t>(i + 2);
    std::string name = row.shownName.value_or(row.user.name);
    if (row.shownBytes > 0) {
      const Bytes bytes = slice(builtUsers, userOffset(u) + 1, row.shownBytes);
      name.assign(bytes.begin(), bytes.end());
    }
    shown += verboseLine(name, u, row.days, row.weeded);
    if (row.weeded) {
      ++weeded;
      setUserDeleted(expected.users, u);
      setMailMarked(expected.mail, i);
      clearShortMessage(expected.shortMessages, i);
      log += colourWeededEntry(name, u, kTodayText, row.days);
    } else {
      kept.push_back(i);
    }
  }
  if (weeded > 0) {
    expected.index = keepIndexEntries(expected.index, kept);
    setUserCount(expected.config, static_cast<int16_t>(rows.size()) - weeded);
  } else {
    log = colourNoUsersEntry(kTodayText);
  }

  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, startupFor({"/V"}) + shown + summary(weeded));
  expectBoardFiles(dir.path(), board, expected);
  EXPECT_EQ(readText(dir / "logs/SYSOP.LOG"), log);
  EXPECT_EQ(readText(dir / "Harrowix.DAT"), kToday15048);
}

UserSpec withLengths(const std::string& name, const std::string& lastOn,
                     std::optional<uint8_t> nameLength, std::optional<uint8_t> dateLength) {
  UserSpec user = makeUser(name, lastOn);
  user.nameLength = nameLength;
  user.dateLength = dateLength;
  return user;
}

// A length byte of 128 or more is negative and gives empty text; a length
// beyond the field reads on into the record.
TEST(DamagedInputTest, NameLengthBytes) {
  const std::string last = storedDaysBefore(kToday, 400);
  const std::string name37 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ 0123456789";
  const std::string name38 = name37 + "!";
  runUserRows({
      {"name length 0", withLengths("HIDDEN", last, 0, std::nullopt), 400, true, ""},
      {"name length 37", withLengths(name37, last, 37, std::nullopt), 400, true},
      {"name length 38", withLengths(name38, last, 38, std::nullopt), 400, true},
      {"name length 127, into the date field", withLengths("LONG NAME", last, 127, std::nullopt),
       400, true, std::nullopt, 127},
      {"name length 128", withLengths("HIDDEN", last, 128, std::nullopt), 400, true, ""},
      {"name length 255", withLengths("HIDDEN", last, 255, std::nullopt), 400, true, ""},
  });
}

TEST(DamagedInputTest, DateLengthBytes) {
  // Ten days ago; cut to 8 characters the year reads 12, that is 1912.
  const std::string recent = "03/05/126";
  auto padded = [&](size_t size) { return recent + std::string(size - recent.size(), ' '); };
  runUserRows({
      {"date length 0: no date", withLengths("D0", recent, std::nullopt, 0), kTodayNumber, true},
      {"date length 8", withLengths("D8", recent, std::nullopt, 8), kTodayNumber, true},
      {"date length 9", withLengths("D9", recent, std::nullopt, 9), 10, false},
      {"date length 37", withLengths("D37", padded(37), std::nullopt, 37), 10, false},
      {"date length 38", withLengths("D38", padded(38), std::nullopt, 38), 10, false},
      {"date length 127", withLengths("D127", padded(127), std::nullopt, 127), 10, false},
      {"date length 128", withLengths("D128", recent, std::nullopt, 128), kTodayNumber, true},
      {"date length 255", withLengths("D255", recent, std::nullopt, 255), kTodayNumber, true},
  });
}

TEST(DamagedInputTest, DamagedDates) {
  auto user = [](const std::string& name, const std::string& lastOn) {
    return makeUser(name, lastOn);
  };
  runUserRows({
      {"garbage", user("G1", "ab/cd/ef"), kTodayNumber, true},
      {"garbage in the year", user("G2", "02/08/1x5"), kTodayNumber, true},
      {"slashes only", user("G3", "///"), kTodayNumber, true},
      {"month only", user("G4", "03"), kTodayNumber, true},
      {"no year", user("G5", "03/05"), kTodayNumber, true},
      {"extra slashes before month and day; the year starts with one", user("S1", "//03//05//126"),
       kTodayNumber, true},
      {"extra slash inside the year", user("S2", "03/05/126/7"), 10, false},
      {"short parts", user("S3", "3/5/126"), 10, false},
      {"blanks before the parts", user("S4", " 3/ 5/ 126"), 10, false},
      {"3-digit year, a year ago", user("Y1", "03/15/125"), 365, true},
      {"3-digit year, tomorrow", user("Y2", "03/16/126"), -1, false},
      {"3-digit year, today", user("Y3", "03/15/126"), 0, false},
      {"leap day", user("Y4", "02/29/124"), 745, true},
      {"day beyond its month", user("Y5", "02/30/125"), 378, true},
      {"month and day 0", user("Y6", "00/00/125"), 439, true},
      {"year 84", user("L1", "12/31/84"), kTodayNumber, true},
      {"year 05", user("L2", "01/15/05"), kTodayNumber, true},
      {"first day of 85", user("L3", "01/01/85"), kTodayNumber, true},
      {"second day of 85", user("L4", "01/02/85"), kTodayNumber - 1, true},
  });
}

// Partial records at the end of email.hdr, shortmsg.dat and users.idx: the
// partial record names the weeded user, and is still never changed; the new
// index keeps whole entries only.
TEST(DamagedInputTest, OddLengthMailShortMessageAndIndexFiles) {
  auto twoUsers = [](BoardBuilder& b) {
    b.addUser(makeUser("ALPHA", storedDaysBefore(kToday, 400)));  // 2
    b.addUser(makeUser("BETA", storedDaysBefore(kToday, 10)));    // 3
    b.addMail({2, 3}).addMail({3, 3});
    b.addShortMessage({2, "for alpha"}).addShortMessage({3, "for beta"});
    b.indexAllUsers();
  };
  const std::string shown =
      verboseLine("ALPHA", 2, 400, true) + verboseLine("BETA", 3, 10, false) + summary(1);
  const std::string log = colourWeededEntry("ALPHA", 2, kTodayText, 400);
  const BoardCase cases[] = {
      {"a partial record after the whole ones",
       twoUsers,
       [](const TempDir& d) {
         // Each tail is the start of the first record, the one of ALPHA.
         const Bytes mail = readBytes(d / "email.hdr");
         append(d / "email.hdr", slice(mail, 0, mail::kRecordSize - 1));
         const Bytes messages = readBytes(d / "shortmsg.dat");
         append(d / "shortmsg.dat", slice(messages, 0, shortmsg::kRecordSize - 1));
         const Bytes index = readBytes(d / "users.idx");
         append(d / "users.idx", slice(index, 0, userindex::kRecordSize - 1));
       },
       {"/V"},
       shown,
       0,
       [](BoardBytes& b) {
         alphaWeeded(b);
         b.index = keepIndexEntries(b.index, {1});
         setUserCount(b.config, 1);
       },
       log,
       kToday15048},
      {"files shorter than one record",
       twoUsers,
       [](const TempDir& d) {
         truncateTo(d / "email.hdr", mail::kRecordSize - 1);
         truncateTo(d / "shortmsg.dat", shortmsg::kRecordSize - 1);
         truncateTo(d / "users.idx", userindex::kRecordSize - 1);
       },
       {"/V"},
       shown,
       0,
       [](BoardBytes& b) {
         setUserDeleted(b.users, 2);
         b.index.clear();
         setUserCount(b.config, 1);
       },
       log,
       kToday15048},
      {"empty files",
       twoUsers,
       [](const TempDir& d) {
         truncateTo(d / "email.hdr", 0);
         truncateTo(d / "shortmsg.dat", 0);
         truncateTo(d / "users.idx", 0);
       },
       {"/V"},
       shown,
       0,
       [](BoardBytes& b) {
         setUserDeleted(b.users, 2);
         setUserCount(b.config, 1);
       },
       log,
       kToday15048},
  };
  for (const BoardCase& c : cases)
    runBoardCase(c);
}

// User numbers that name no user of the file, negative ones among them: -1
// is also the end mark of the list of weeded users, and an index entry for
// -1 still stays.
TEST(DamagedInputTest, UserNumbersOutsideTheUserFile) {
  runBoardCase({"negative and too large user numbers",
                [](BoardBuilder& b) {
                  b.userCount(2);
                  b.addUser(makeUser("ALPHA", storedDaysBefore(kToday, 400)));  // 2
                  b.addUser(makeUser("BETA", storedDaysBefore(kToday, 10)));    // 3
                  b.addMail({-1, 2})
                      .addMail({-1, -1})
                      .addMail({-32768, 32767})
                      .addMail({500, 4})
                      .addMail({-2, -3})
                      .addMail({2, 900});
                  b.addShortMessage({-1, "free"})
                      .addShortMessage({-2, "negative"})
                      .addShortMessage({900, "beyond"})
                      .addShortMessage({32767, "largest"})
                      .addShortMessage({-32768, "smallest"})
                      .addShortMessage({2, "for alpha"});
                  b.addIndexEntry(-1)
                      .addIndexEntry(2)
                      .addIndexEntry(900)
                      .addIndexEntry(-32768)
                      .addIndexEntry(3)
                      .addIndexEntry(2)
                      .addIndexEntry(-2);
                },
                nullptr,
                {"/V"},
                verboseLine("ALPHA", 2, 400, true) + verboseLine("BETA", 3, 10, false) + summary(1),
                0,
                [](BoardBytes& b) {
                  setUserDeleted(b.users, 2);
                  setMailMarked(b.mail, 0);
                  setMailMarked(b.mail, 5);
                  clearShortMessage(b.shortMessages, 5);
                  b.index = keepIndexEntries(b.index, {0, 2, 3, 4, 6});
                  setUserCount(b.config, 1);
                },
                colourWeededEntry("ALPHA", 2, kTodayText, 400),
                kToday15048});
}

// What Harrowix.DAT holds decides the warning; the run goes on with /Y and
// the file then holds today.
TEST(DamagedInputTest, LastRunFileContents) {
  struct LastRun {
    const char* label;
    std::string contents;
    bool warns;
  };
  const LastRun cases[] = {
      {"text", "last run: yesterday", false},
      {"a huge number, 65535 in 16 bits, that is -1", "99999999999999999999", true},
      {"a number that is 0 in 16 bits", "65536", false},
      {"\"0x\" alone reads as 0", "0x", false},
      {"\"0x\" before text reads as 0", "0xZZ", false},
      {"a negative number", "-32768", true},
      {"hexadecimal, 48 days ago", "0x3A98", true},
  };
  const std::string warning =
      "\nPossible problem with System Date!  (Current = " + std::string(kTodayText) + ")\n\r";
  for (const LastRun& c : cases) {
    runBoardCase({c.label,
                  [&](BoardBuilder& b) {
                    b.addUser(makeUser("CAROL", storedDaysBefore(kToday, 10)));
                    b.addMail({2, 2}).addShortMessage({2, "for carol"}).indexAllUsers();
                    b.lastRun(c.contents);
                  },
                  nullptr,
                  {"/V", "/Y"},
                  (c.warns ? warning : "") + verboseLine("CAROL", 2, 10, false) + kNoneWeeded,
                  0,
                  nullptr,
                  (c.warns ? dateProblemEntry(kTodayText) : "") + colourNoUsersEntry(kTodayText),
                  kToday15048});
  }
}

// Names with control bytes and code page 437 letters.
const std::string kMueller = "M\x81ller \x1b[2J\x7f";  // ESC, DEL, u with umlaut
const std::string kMuellerOnTerminal = "M\xC3\xBCller ?[2J?";
const std::string kGross = "Gro\xE1 \x1b]0;x\x9B";  // sharp s, ESC, cent
const std::string kGrossOnTerminal = "Gro\xC3\x9F ?]0;x\xC2\xA2";
const std::string kBell = "BELL\a\aBOY";
const std::string kBellOnTerminal = "BELL??BOY";

void hostileBoard(BoardBuilder& board) {
  board.addUser(makeUser(kMueller, storedDaysBefore(kToday, 400)));  // 2: asked N, then Y
  board.addUser(makeUser(kGross, storedDaysBefore(kToday, 300)));    // 3: asked Y
  board.addUser(makeUser(kBell, storedDaysBefore(kToday, 200)));     // 4: asked Y
  board.addMail({2, 3}).addMail({4, 4}).addShortMessage({3, "x"}).indexAllUsers();
}

// The whole output of the ask run below with the names shown as given.
std::string hostileRunText(const std::string& mueller, const std::string& gross,
                           const std::string& bell) {
  return "\n\rWeed " + mueller + " #2? (400 days) [Y/n] N" + "\n\rSet " + mueller +
         "'s protection from deletion flag? [y/N] Y\n\n" + mueller + " #2... Protected!\n\r" +
         "\n\rWeed " + gross + " #3? (300 days) [Y/n] Y\n" + gross + " #3... WAXED!\n\r" +
         "\n\rWeed " + bell + " #4? (200 days) [Y/n] Y\n" + bell + " #4... WAXED!\n\r" + summary(2);
}

void expectHostileBoardAfterwards(const TempDir& dir, const BoardBuilder& board) {
  BoardBytes expected = builtBytes(board);
  setUserProtected(expected.users, 2);
  setUserDeleted(expected.users, 3);
  setUserDeleted(expected.users, 4);
  setMailMarked(expected.mail, 0);
  setMailMarked(expected.mail, 1);
  clearShortMessage(expected.shortMessages, 0);
  expected.index = keepIndexEntries(expected.index, {0});
  setUserCount(expected.config, 1);
  expectBoardFiles(dir.path(), board, expected);
  // The log keeps the names exactly as stored.
  EXPECT_EQ(readText(dir / "logs/SYSOP.LOG"), colourWeededEntry(kGross, 3, kTodayText, 300) +
                                                  colourWeededEntry(kBell, 4, kTodayText, 200));
}

// Marks every SGR sequence of the program's palette, so that any other
// escape byte left in the text stands out.
std::string withoutPaletteSequences(const std::string& out) {
  return std::regex_replace(out, std::regex("\x1b\\[(0|[0-9]+;(5|25))m"), "{sgr}");
}

TEST(DamagedInputTest, HostileNamesOnATerminalShowNoControlBytes) {
  TempDir dir;
  BoardBuilder board;
  hostileBoard(board);
  board.write(dir.path());

  const InProcessResult run =
      runInProcess(dir.path(), {"180", "/A"}, kToday, "NYYY", posixEnv(), true);

  EXPECT_EQ(run.status, 0);
  const std::string shown = withoutPaletteSequences(run.out);
  std::string plain = std::regex_replace(shown, std::regex("\\{sgr\\}"), "");
  const std::string expectedRun =
      hostileRunText(kMuellerOnTerminal, kGrossOnTerminal, kBellOnTerminal);
  ASSERT_GE(plain.size(), expectedRun.size());
  EXPECT_EQ(plain.substr(plain.size() - expectedRun.size()), expectedRun);
  EXPECT_EQ(shown.find('\x1b'), std::string::npos) << ::testing::PrintToString(shown);
  EXPECT_EQ(shown.find('\x7f'), std::string::npos);
  EXPECT_EQ(run.out.find('\a'), std::string::npos);
  // The colours around a name are the program's own.
  EXPECT_NE(run.out.find(sgrFor(colour::kCyan) + kGrossOnTerminal + " #3... " +
                         sgrFor(colour::kBlinkingLightCyan) + "WAXED!\n\r"),
            std::string::npos);
  expectHostileBoardAfterwards(dir, board);
}

// On a pipe the program writes no escape sequences of its own, and names go
// out as stored.
TEST(DamagedInputTest, HostileNamesOnAPipeAreWrittenAsStored) {
  TempDir dir;
  BoardBuilder board;
  board.addUser(makeUser(kMueller, storedDaysBefore(kToday, 400)));
  board.addUser(makeUser(kGross, storedDaysBefore(kToday, 300)));
  board.indexAllUsers();
  board.write(dir.path());

  const InProcessResult run = runInProcess(dir.path(), {"180", "/V"}, kToday);

  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, startupFor({"/V"}) + verboseLine(kMueller, 2, 400, true) +
                         verboseLine(kGross, 3, 300, true) + summary(2));
  EXPECT_EQ(readText(dir / "logs/SYSOP.LOG"), colourWeededEntry(kMueller, 2, kTodayText, 400) +
                                                  colourWeededEntry(kGross, 3, kTodayText, 300));
}

// A bell in a name is part of the name: on a pipe it is written as stored,
// not dropped like the bells of the program's own console texts.
TEST(DamagedInputTest, BellInANameIsWrittenAsStoredOnAPipe) {
  TempDir dir;
  BoardBuilder board;
  hostileBoard(board);
  board.write(dir.path());

  const InProcessResult run = runInProcess(dir.path(), {"180", "/A"}, kToday, "NYYY");

  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, startupFor({"/A"}) + hostileRunText(kMueller, kGross, kBell));
  expectHostileBoardAfterwards(dir, board);
}

// The built program on a pseudo-terminal: the names reach the terminal
// without a control byte, the log gets them as stored.
TEST(DamagedInputTest, HostileNamesOnAPseudoTerminal) {
  std::unique_ptr<TempDir> dir;
  BoardBuilder board;
  const SystemDateRun run = runOnSystemDate([&](const CalendarDate& today) {
    dir = std::make_unique<TempDir>();
    board = BoardBuilder();
    board.addUser(makeUser(kMueller, storedDaysBefore(today, 400)));
    board.addUser(makeUser(kBell, storedDaysBefore(today, 300)));
    board.indexAllUsers();
    board.write(dir->path());
    SpawnOptions options;
    options.channel = Channel::kTerminal;
    auto child = spawnHarrowix({"180"}, dir->path(), options);
    const int status = child->wait();
    return ProcessResult{child->output(), status, child->errors()};
  });
  const DateText date = dateTextOf(run.today);
  // The terminal turns each line feed into CR LF on its way out.
  std::string out = std::regex_replace(run.result.out, std::regex("\r\n"), "\n");

  EXPECT_EQ(run.result.status, 0);
  const std::string cyan = sgrFor(colour::kCyan);
  const std::string waxed = sgrFor(colour::kBlinkingLightCyan) + "WAXED!\n\r";
  EXPECT_NE(out.find(cyan + kMuellerOnTerminal + " #2... " + waxed), std::string::npos)
      << ::testing::PrintToString(out);
  EXPECT_NE(out.find(cyan + kBellOnTerminal + " #3... " + waxed), std::string::npos);
  const std::string shown = withoutPaletteSequences(out);
  EXPECT_EQ(shown.find('\x1b'), std::string::npos) << ::testing::PrintToString(shown);
  EXPECT_EQ(out.find('\x7f'), std::string::npos);
  EXPECT_EQ(out.find('\a'), std::string::npos);
  BoardBytes expected = builtBytes(board);
  setUserDeleted(expected.users, 2);
  setUserDeleted(expected.users, 3);
  expected.index.clear();
  setUserCount(expected.config, 0);
  expectBoardFiles(dir->path(), board, expected);
  EXPECT_EQ(readText(*dir / "logs/SYSOP.LOG"),
            colourWeededEntry(kMueller, 2, date, 400) + colourWeededEntry(kBell, 3, date, 300));
}

// A month part whose digits wrap to the lowest 32-bit value: the run treats the user like
// one last on 1/1/90 and weeds it.
TEST(DamagedInputTest, MonthPartWrappingToTheLowestValueCountsLikeMonthZero) {
  TempDir dir;
  BoardBuilder board;
  board.addUser(makeUser("ALPHA", "2147483648/1/90"));
  board.indexAllUsers();
  board.write(dir.path());
  const BoardBytes before = builtBytes(board);

  const InProcessResult run = runInProcess(dir.path(), {"180", "/V"}, kToday);

  const int days = dayNumberOfDate(kToday) - dayNumberOf(1, 1, 90);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, startupText(180, kTodayText, {"Verbose Mode On\n\r", kDefaultLogEcho}) +
                         "ALPHA #2 (" + std::to_string(days) + " days)... WAXED!\n\r" +
                         "\n\r1 user(s) WEEDED!\n\r");
  BoardBytes expected = before;
  setUserDeleted(expected.users, 2);
  expected.index = keepIndexEntries(expected.index, {});
  setUserCount(expected.config, 0);
  expectBoardFiles(dir.path(), board, expected);
}

}  // namespace
}  // namespace harrowix::testkit
