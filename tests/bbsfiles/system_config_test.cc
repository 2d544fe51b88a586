/*
 * Checks how the board's configuration file is read, how the paths of the other files follow from
 * its directory texts, and how its stored user count is lowered. The narrower tests write bytes
 * from BoardBuilder, change into that directory and call readSystemConfig or lowerUserCount, which
 * look for Vellomar.dat in the current directory. Wider tests run the whole program on a complete
 * board and compare its output and files byte for byte. FaultEnv takes the place of the plain
 * environment where a call has to fail or calls are counted.
 */
#include "bbsfiles/system_config.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "app/run.h"
#include "base/fatal_stop.h"
#include "bbsfiles/layouts.h"
#include "console/keys.h"
#include "console/output.h"
#include "support/board_builder.h"
#include "support/fault_env.h"
#include "support/files.h"
#include "support/process.h"
#include "support/run_helpers.h"
#include "support/stops.h"
#include "support/temp_dir.h"

namespace harrowix {
namespace {

using testkit::BoardBuilder;
using testkit::Bytes;
using testkit::Fault;
using testkit::FaultEnv;
using testkit::FaultOp;
using testkit::fileExists;
using testkit::mailOffset;
using testkit::namesIn;
using testkit::readBytes;
using testkit::readText;
using testkit::ScopedChdir;
using testkit::shortMessageOffset;
using testkit::stopsWith;
using testkit::TempDir;
using testkit::userOffset;
using testkit::writeBytes;
using testkit::writeText;

// The stop messages are compared whole, control characters included. In a program's output a
// newline follows them.
constexpr char kCouldNotOpen[] = "\a\nCould not open Vellomar.dat!\a";
constexpr char kTooShort[] = "\a\nVellomar.dat is too short!\a";
constexpr char kSaveFailed[] = "\n\aError Saving Vellomar.dat!\a";
constexpr StopKind kConfigOpen{StopFile::kConfig, StopOp::kOpen};
constexpr StopKind kConfigTooShort{StopFile::kConfig, StopOp::kTooShort};

// Makes one level, so callers list a parent before its child. A failed ASSERT returns from this
// helper only, and the test goes on.
void makeDir(const std::string& path) {
  ASSERT_EQ(::mkdir(path.c_str(), 0777), 0) << path;
}

// Runs the whole program in `dir` on 5 March 1992.
testkit::InProcessResult runIn(const std::string& dir, const std::vector<std::string>& args,
                               Env& env = posixEnv()) {
  // The fixed date keeps log texts and day counts the same on every run: 08/18/91 is 200 days
  // before it, the leap day of 1992 included.
  return testkit::runInProcess(dir, args, CalendarDate{1992, 3, 5}, "", env);
}

// Bytes 3 and a palette selector: the board's colour code.
std::string code(char selector) {
  // The braces choose the list constructor and give two bytes; parentheses would give three copies
  // of `selector`. Callers pass small numbers, so code(7) ends in the byte 7, not the digit '7'.
  return std::string{'\x03', selector};
}

// ---- readSystemConfig: paths ----

struct PathCase {
  // The texts are what the configuration file stores; `data`, `mail` and `log` are what has to
  // stand before the file names after conversion.
  const char* what;
  std::string dataText, mailText, logText;
  std::vector<std::string> dirs;  // made in the board directory first
  std::string logName;
  std::string data, mail, log;  // the expected prefixes
};

// A prefix and a file name are joined with nothing between them, so the text "DATA" leads to
// "DATAusers.dat". In the drive case, with BBS/DATA and MAIL on disk, the data text is found
// whole, the mail text by its last component, and the log text not at all, so that one keeps its
// drive.
TEST(ReadSystemConfigTest, BuildsEveryPathFromTheDirectoryTexts) {
  // With "users.dat" added the path has 49 characters, which shows that the joined path is not cut
  // at 40.
  const std::string longDir = "abcdefghij/abcdefghij/abcdefghij/abcdef/";  // 40 characters
  const PathCase cases[] = {
      {"empty texts", "", "", "", {}, "SYSOP.LOG", "", "", ""},
      {"relative with separator",
       "data/",
       "mail/",
       "logs/",
       {},
       "SYSOP.LOG",
       "data/",
       "mail/",
       "logs/"},
      {"backslashes",
       "DATA\\",
       "MSGS\\MAIL\\",
       "LOGS\\",
       {},
       "WEED.LOG",
       "DATA/",
       "MSGS/MAIL/",
       "LOGS/"},
      {"no trailing separator glues the name on",
       "DATA",
       "mail",
       "LOGS",
       {},
       "WEED.LOG",
       "DATA",
       "mail",
       "LOGS"},
      {"drive paths found whole, by a suffix, or not at all",
       "C:\\BBS\\DATA\\",
       "C:\\BBS\\MAIL\\",
       "C:\\BBS\\LOGS\\",
       {"BBS", "BBS/DATA", "MAIL"},
       "WEED.LOG",
       "BBS/DATA/",
       "MAIL/",
       "C:/BBS/LOGS/"},
      {"drive paths matched in other case",
       "C:\\BBS\\DATA\\",
       "C:\\BBS\\DATA\\",
       "c:\\logs\\",
       {"bbs", "bbs/data", "Logs"},
       "SYSOP.LOG",
       "bbs/data/",
       "bbs/data/",
       "Logs/"},
      {"drive root is the current directory", "C:\\", "C:\\", "C:\\", {}, "SYSOP.LOG", "", "", ""},
      {"absolute directories",
       "/srv/bbs/data/",
       "/srv/bbs/mail/",
       "/var/log/bbs/",
       {},
       "SYSOP.LOG",
       "/srv/bbs/data/",
       "/srv/bbs/mail/",
       "/var/log/bbs/"},
      {"full paths over 40 characters are used whole",
       longDir,
       longDir,
       longDir,
       {},
       "SYSOP.LOG",
       longDir,
       longDir,
       longDir},
      {"empty log name", "", "", "logs/", {}, "", "", "", "logs/"},
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    // Made before the configuration is read, since the drive texts are matched against the
    // directories that exist at that moment.
    for (const std::string& d : c.dirs)
      makeDir(dir / d);
    BoardBuilder board;
    board.dataDirectory(c.dataText).mailDirectory(c.mailText).logDirectory(c.logText);
    writeBytes(dir / "Vellomar.dat", board.configBytes());
    ScopedChdir in(dir.path());
    const SystemConfig config = readSystemConfig(posixEnv(), c.logName);
    EXPECT_EQ(config.paths.userFile, c.data + "users.dat");
    EXPECT_EQ(config.paths.shortMessageFile, c.data + "shortmsg.dat");
    EXPECT_EQ(config.paths.userIndex, c.data + "users.idx");
    EXPECT_EQ(config.paths.lastRunFile, c.data + "Harrowix.DAT");
    EXPECT_EQ(config.paths.mailHeaderFile, c.mail + "email.hdr");
    EXPECT_EQ(config.paths.activityLog, c.log + c.logName);
    // No case here sets the switch, so the builder's default has to read as off.
    EXPECT_FALSE(config.plainLogSwitch);
  }
}

// The length byte is taken as signed: 0x80 is -128 and 0xFF is -1, and neither gives any text.
TEST(ReadSystemConfigTest, DirectoryLengthByteOf128OrMoreIsEmpty) {
  TempDir dir;
  BoardBuilder board;
  board.dataDirectory("data/").mailDirectory("mail/").logDirectory("logs/");
  Bytes bytes = board.configBytes();
  // Only the length bytes change; the characters of "data/" and "mail/" still follow them and must
  // be ignored. The log directory, left alone, must still be read.
  bytes[config::kDataDirectory] = 0x80;
  bytes[config::kMailDirectory] = 0xFF;
  writeBytes(dir / "Vellomar.dat", bytes);
  ScopedChdir in(dir.path());
  const SystemConfig config = readSystemConfig(posixEnv(), "SYSOP.LOG");
  EXPECT_EQ(config.paths.userFile, "users.dat");
  EXPECT_EQ(config.paths.mailHeaderFile, "email.hdr");
  EXPECT_EQ(config.paths.activityLog, "logs/SYSOP.LOG");
}

// Values with the top bit set count as on too, so the byte is tested against zero and not for
// being positive.
TEST(ReadSystemConfigTest, ExposesThePlainLogSwitch) {
  const std::pair<uint8_t, bool> cases[] = {{0, false}, {1, true}, {0x80, true}, {0xFF, true}};
  for (const auto& [value, plain] : cases) {
    SCOPED_TRACE(static_cast<int>(value));
    TempDir dir;
    BoardBuilder board;
    board.plainLogSwitch(value);
    const Bytes bytes = board.configBytes();
    writeBytes(dir / "Vellomar.dat", bytes);
    ScopedChdir in(dir.path());
    EXPECT_EQ(readSystemConfig(posixEnv(), "SYSOP.LOG").plainLogSwitch, plain);
    // Reading changes nothing.
    EXPECT_EQ(readBytes(dir / "Vellomar.dat"), bytes);
  }
}

// The log format of a whole run: the switch makes the BBS's own log plain;
// /L= is always plain.
TEST(ReadSystemConfigTest, PlainLogDecisionInAWholeRun) {
  // Both entries carry the same words; the coloured one has four two-byte codes put in. The board
  // has no users, hence the "No users" wording.
  const std::string plain = "  >> Harrowix v.2.00 Ran on 3/5/92!  No users WEEDED!\r\n";
  const std::string coloured = "  " + code(7) + ">> " + code(3) +
                               "Harrowix v.2.00 Ran on 3/5/92!  " + code(4) + "No users WEEDED!" +
                               code(1) + "\r\n";
  struct Case {
    uint8_t plainLogSwitch;
    std::vector<std::string> args;
    std::string logFile;
    std::string entry;
  };
  // The switch decides only for the board's own log. With /L= the entry goes to the named file in
  // the same log directory and is plain whatever the switch says.
  const Case cases[] = {
      {0, {"90"}, "logs/SYSOP.LOG", coloured},
      {1, {"90"}, "logs/SYSOP.LOG", plain},
      {0, {"90", "/L=WEED.LOG"}, "logs/WEED.LOG", plain},
      {1, {"90", "/L=WEED.LOG"}, "logs/WEED.LOG", plain},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.logFile + " switch " + std::to_string(c.plainLogSwitch));
    TempDir dir;
    BoardBuilder board;
    board.plainLogSwitch(c.plainLogSwitch);
    board.write(dir.path());
    const testkit::InProcessResult run = runIn(dir.path(), c.args);
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(readText(dir / c.logFile), c.entry);
    // substr(5) drops "logs/". The listing also shows that a run with /L= does not create
    // SYSOP.LOG beside its own log.
    EXPECT_EQ(namesIn(dir / "logs"), std::vector<std::string>{c.logFile.substr(5)});
  }
}

// ---- failures of the configuration file ----

TEST(ReadSystemConfigTest, MissingOrUnreadableConfigurationStops) {
  {
    // With no file at all the read stops, and it must not leave an empty Vellomar.dat behind.
    TempDir dir;
    ScopedChdir in(dir.path());
    EXPECT_TRUE(
        stopsWith([] { readSystemConfig(posixEnv(), "SYSOP.LOG"); }, kConfigOpen, kCouldNotOpen));
    EXPECT_TRUE(namesIn(dir.path()).empty());
  }
  {
    TempDir dir;
    // A directory under the right name counts as a failed open, with the same stop kind and
    // message as a missing file.
    makeDir(dir / "Vellomar.dat");
    ScopedChdir in(dir.path());
    EXPECT_TRUE(
        stopsWith([] { readSystemConfig(posixEnv(), "SYSOP.LOG"); }, kConfigOpen, kCouldNotOpen));
  }
  {
    TempDir dir;
    BoardBuilder().write(dir.path());
    FaultEnv env;
    // The file is present and whole, but its first open fails. The fault spells the name in lower
    // case and still has to match Vellomar.dat.
    env.add({FaultOp::kOpen, "vellomar.dat", 1});
    ScopedChdir in(dir.path());
    EXPECT_TRUE(stopsWith([&] { readSystemConfig(env, "SYSOP.LOG"); }, kConfigOpen, kCouldNotOpen));
  }
}

TEST(ReadSystemConfigTest, ShortConfigurationStopsBeforeAnythingElseIsOpened) {
  // kUserCount + 2 bytes hold the whole count and kRecordSize - 1 lacks a single byte; both are
  // still too short, because nothing less than a full record is accepted.
  for (size_t length : {size_t{0}, size_t{1}, config::kUserCount + 2, config::kRecordSize - 1}) {
    SCOPED_TRACE(length);
    TempDir dir;
    BoardBuilder board;
    board.write(dir.path());
    Bytes bytes = board.configBytes();
    bytes.resize(length);
    writeBytes(dir / "Vellomar.dat", bytes);
    {
      // The inner block ends the directory change before the whole run below starts in the same
      // directory.
      ScopedChdir in(dir.path());
      EXPECT_TRUE(
          stopsWith([] { readSystemConfig(posixEnv(), "SYSOP.LOG"); }, kConfigTooShort, kTooShort));
    }
    // A whole run stops the same way: no log is created, nothing is written.
    FaultEnv env;
    const testkit::InProcessResult run = runIn(dir.path(), {"90"}, env);
    EXPECT_EQ(run.status, 1);
    // The startup text comes out before the stop, so the configuration is read after it is
    // printed.
    EXPECT_EQ(run.out,
              testkit::startupText(90, "3/5/92", {testkit::kDefaultLogEcho}) + kTooShort + "\n");
    // A count of zero shows that the user file and the log were not even tried, which the
    // unchanged directory alone could not prove.
    EXPECT_EQ(env.count(FaultOp::kOpen, "users.dat"), 0);
    EXPECT_EQ(env.count(FaultOp::kOpen, "SYSOP.LOG"), 0);
    EXPECT_TRUE(namesIn(dir / "logs").empty());
    EXPECT_EQ(readBytes(dir / "Vellomar.dat"), bytes);
  }
}

// Starts the real binary, so its exit status and its two output streams are seen as a shell would
// see them.
TEST(ExitStatusTest, BinaryInAnEmptyDirectoryStopsWithoutConfiguration) {
  TempDir dir;
  const testkit::ProcessResult result = testkit::runHarrowixProcess({"90"}, dir.path());
  EXPECT_EQ(result.status, 1);
  const std::string tail = std::string(kCouldNotOpen) + "\n";
  // Without this check a shorter output would make the subtraction below wrap round, and substr
  // would throw instead of failing with the output shown.
  ASSERT_GE(result.out.size(), tail.size()) << result.out;
  // No date is passed to the process, so only the end of its output is compared, not the startup
  // text before it.
  EXPECT_EQ(result.out.substr(result.out.size() - tail.size()), tail);
  EXPECT_EQ(result.err,
            "harrowix: cannot open Vellomar.dat: No such file or directory; harrowix runs in the "
            "board's directory, the one that holds Vellomar.dat\n");
  EXPECT_TRUE(namesIn(dir.path()).empty());
}

// ---- lowerUserCount ----

TEST(LowerUserCountTest, LowersTheCountIn16BitsAndKeepsEveryOtherByte) {
  // `low` and `high` are the count's two bytes as stored, low byte first: 117 is 0x75, 0x00.
  struct Case {
    int16_t count;
    int64_t weeded;
    uint8_t low, high;  // the stored count afterwards
  };
  // The subtraction wraps at 16 bits: 65538 leaves 2, so 5 becomes 3, and -32768 less 1 is 0x7FFF.
  const Case cases[] = {
      {120, 3, 0x75, 0x00},        // 117
      {-32768, 1, 0xFF, 0x7F},     // wraps to 32767
      {0, 1, 0xFF, 0xFF},          // -1
      {256, 1, 0xFF, 0x00},        // 255: both bytes change
      {1000, 999, 0x01, 0x00},     // 1
      {5, 65536 + 2, 0x03, 0x00},  // only 16 bits count
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.count) + " - " + std::to_string(c.weeded));
    TempDir dir;
    BoardBuilder board;
    // The directory texts are there to be kept: the stored drive path must come back with its
    // backslashes, not in converted form.
    board.userCount(c.count).dataDirectory("data/").logDirectory("C:\\BBS\\LOGS\\");
    const Bytes original = board.configBytes();
    writeBytes(dir / "Vellomar.dat", original);
    ScopedChdir in(dir.path());
    // The file comes back still open, and closing it is the caller's part. The first comparison is
    // made before that, so the new count may not wait in a buffer until close.
    std::unique_ptr<File> file = lowerUserCount(posixEnv(), c.weeded);
    ASSERT_NE(file, nullptr);
    Bytes expected = original;
    expected[config::kUserCount] = c.low;
    expected[config::kUserCount + 1] = c.high;
    // Written before the file is closed.
    EXPECT_EQ(readBytes(dir / "Vellomar.dat"), expected);
    file->close();
    EXPECT_EQ(readBytes(dir / "Vellomar.dat"), expected);
  }
}

TEST(LowerUserCountTest, LongerFileKeepsItsTail) {
  TempDir dir;
  BoardBuilder board;
  board.userCount(120).trailingBytes("Vellomar.dat", 333);
  const Bytes original = board.configBytes();
  // Makes sure that the builder really added the tail; otherwise the test would pass without a
  // longer file.
  ASSERT_EQ(original.size(), config::kRecordSize + 333);
  writeBytes(dir / "Vellomar.dat", original);
  ScopedChdir in(dir.path());
  // A longer file is read like a whole one.
  EXPECT_EQ(readSystemConfig(posixEnv(), "SYSOP.LOG").paths.userFile, "users.dat");
  FaultEnv env;
  lowerUserCount(env, 3)->close();
  Bytes expected = original;
  expected[config::kUserCount] = 117;
  expected[config::kUserCount + 1] = 0;
  EXPECT_EQ(readBytes(dir / "Vellomar.dat"), expected);
  // One write call stores the change, so low and high byte are not sent separately.
  EXPECT_EQ(env.count(FaultOp::kWrite, "Vellomar.dat"), 1);
}

TEST(LowerUserCountTest, ShortFileStopsUnwritten) {
  // Lengths that cover the count are refused as well: the record has to be complete before
  // anything is written.
  for (size_t length : {size_t{0}, config::kUserCount + 2, config::kRecordSize - 1}) {
    SCOPED_TRACE(length);
    TempDir dir;
    BoardBuilder board;
    board.userCount(120);
    Bytes bytes = board.configBytes();
    bytes.resize(length);
    writeBytes(dir / "Vellomar.dat", bytes);
    ScopedChdir in(dir.path());
    FaultEnv env;
    EXPECT_TRUE(stopsWith([&] { lowerUserCount(env, 3); }, kConfigTooShort, kTooShort));
    EXPECT_EQ(env.count(FaultOp::kWrite, "Vellomar.dat"), 0);
    EXPECT_EQ(readBytes(dir / "Vellomar.dat"), bytes);
  }
}

TEST(LowerUserCountTest, MissingFileStops) {
  TempDir dir;
  ScopedChdir in(dir.path());
  EXPECT_TRUE(stopsWith([] { lowerUserCount(posixEnv(), 1); }, kConfigOpen, kCouldNotOpen));
  // Opening for the update must not create the file.
  EXPECT_FALSE(fileExists(dir / "Vellomar.dat"));
}

TEST(LowerUserCountTest, FailedWriteStopsAndLeavesWhatWasStored) {
  // 256 - 1 = 255: the count's low byte goes from 0x00 to 0xFF, its high byte
  // from 0x01 to 0x00. The failing write stores everything up to and
  // including the low byte.
  TempDir dir;
  BoardBuilder board;
  board.userCount(256);
  const Bytes original = board.configBytes();
  writeBytes(dir / "Vellomar.dat", original);
  ScopedChdir in(dir.path());
  FaultEnv env;
  // The stored part is kUserCount + 1 bytes long, so its last byte is the one at offset
  // kUserCount, the low byte.
  env.add({FaultOp::kWrite, "vellomar.dat", 1, config::kUserCount + 1, ENOSPC});
  EXPECT_TRUE(
      stopsWith([&] { lowerUserCount(env, 1); }, {StopFile::kConfig, StopOp::kWrite}, kSaveFailed));
  EXPECT_TRUE(env.triggered());
  Bytes expected = original;
  // The disk now holds 0x01FF, which is 511: neither the old 256 nor the new 255. The stop leaves
  // it so and puts nothing back.
  expected[config::kUserCount] = 0xFF;
  EXPECT_EQ(expected[config::kUserCount + 1], 0x01);
  EXPECT_EQ(readBytes(dir / "Vellomar.dat"), expected);
}

// ---- names in other case ----

struct BoardFiles {
  // Whole contents of the board's files, so that a comparison also catches a change to a byte that
  // should have stayed.
  Bytes config, users, index, mail, shortMessages;
};

// A board with two users: JOHN DOE (#2, last on 200 days before 3/5/92) is
// weeded by `harrowix 90`, JANE ROE (#3) is not.
BoardBuilder twoUserBoard() {
  BoardBuilder board;
  board.dataDirectory("data/").mailDirectory("mail/").logDirectory("logs/");
  // The first user added gets number 2. With a limit of 90 days, 200 days away is too long, while
  // JANE ROE was on 4 days before the run.
  board.addUser({"JOHN DOE", "08/18/91"});
  board.addUser({"JANE ROE", "03/01/92"});
  board.indexAllUsers();
  // User 2 stands first in mail record 0 and second in record 2, so both places are tried; record
  // 1 does not name him and has to stay.
  board.addMail({2, 3}).addMail({3, 4}).addMail({5, 2});
  board.addShortMessage({3, "Hi Jane"}).addShortMessage({2, "Hi John"});
  return board;
}

// The files of twoUserBoard() after the run.
BoardFiles afterWeedingJohn(const BoardBuilder& board) {
  // Starts from the bytes before the run and alters only what weeding may touch. The index is left
  // empty here and filled at the end.
  BoardFiles f{
      board.configBytes(), board.userBytes(), {}, board.mailBytes(), board.shortMessageBytes()};
  f.config[config::kUserCount] = 1;  // 2 users, 1 weeded
  // The user is marked, not removed: the file keeps its length and the later records their places.
  f.users[userOffset(2) + user::kStatusFlags] |= user::kDeletedBit;
  f.mail[mailOffset(0) + mail::kStatus] |= mail::kDeletedBit;
  f.mail[mailOffset(2) + mail::kStatus] |= mail::kDeletedBit;
  // The message is emptied by its length byte alone, so its characters stay in the file. Its user
  // number becomes 0xFFFF, which is -1 in 16 bits.
  f.shortMessages[shortMessageOffset(1) + shortmsg::kTextLength] = 0;
  f.shortMessages[shortMessageOffset(1) + shortmsg::kUserNumber] = 0xFF;
  f.shortMessages[shortMessageOffset(1) + shortmsg::kUserNumber + 1] = 0xFF;
  const Bytes index = board.indexBytes();  // entries for users 2 and 3
  // Unlike the other files the index gets shorter: the entry of user 2, the first one, is cut out
  // and that of user 3 moves to the front.
  f.index.assign(index.begin() + userindex::kRecordSize, index.end());
  return f;
}

// Stands in the log before the run, to show that the new entry is added after it.
const std::string kOldLog = "earlier entry\r\n";

std::string johnWeededEntry() {
  // Coloured, because these boards leave the plain log switch off and the run has no /L=.
  return "  " + code(7) + ">> " + code(4) + "JOHN DOE #2" + code(3) + " was " + code(8) + "WAXED" +
         code(3) + " by Harrowix v.2.00 on 3/5/92!  (200 days)" + code(1) + "\r\n";
}

void renameOrFail(const std::string& from, const std::string& to) {
  ASSERT_EQ(std::rename(from.c_str(), to.c_str()), 0) << from;
}

// Here each name the program builds differs in case from the one on disk, directories included.
// The run has to change the files it finds and create no second copy.
TEST(BoardNamesTest, BoardCopiedFromDosWithOtherCaseIsChangedUnderItsOwnNames) {
  TempDir dir;
  const BoardBuilder board = twoUserBoard();
  board.write(dir.path());
  // Every name as a board copied from another system may have it.
  renameOrFail(dir / "Vellomar.dat", dir / "VELLOMAR.DAT");
  // The directory is renamed first, so the lines for its files already use the new directory name
  // on both sides.
  renameOrFail(dir / "data", dir / "DATA");
  renameOrFail(dir / "DATA/users.dat", dir / "DATA/USERS.DAT");
  renameOrFail(dir / "DATA/users.idx", dir / "DATA/USERS.IDX");
  renameOrFail(dir / "DATA/shortmsg.dat", dir / "DATA/SHORTMSG.DAT");
  renameOrFail(dir / "DATA/Harrowix.DAT", dir / "DATA/harrowix.dat");
  renameOrFail(dir / "mail", dir / "MAIL");
  renameOrFail(dir / "MAIL/email.hdr", dir / "MAIL/EMAIL.HDR");
  renameOrFail(dir / "logs", dir / "Logs");
  writeText(dir / "Logs/sysop.log", kOldLog);

  const testkit::InProcessResult run = runIn(dir.path(), {"90"});
  ASSERT_EQ(run.status, 0) << run.out;

  const BoardFiles expected = afterWeedingJohn(board);
  EXPECT_EQ(readBytes(dir / "VELLOMAR.DAT"), expected.config);
  EXPECT_EQ(readBytes(dir / "DATA/USERS.DAT"), expected.users);
  EXPECT_EQ(readBytes(dir / "DATA/USERS.IDX"), expected.index);
  EXPECT_EQ(readBytes(dir / "DATA/SHORTMSG.DAT"), expected.shortMessages);
  EXPECT_EQ(readText(dir / "DATA/harrowix.dat"), "2620");
  EXPECT_EQ(readBytes(dir / "MAIL/EMAIL.HDR"), expected.mail);
  EXPECT_EQ(readText(dir / "Logs/sysop.log"), kOldLog + johnWeededEntry());
  // No second file under the name as built, no users.tmp left behind; the
  // undo journal is the one new file.
  EXPECT_EQ(namesIn(dir.path()),
            (std::vector<std::string>{"DATA", "Logs", "MAIL", "VELLOMAR.DAT"}));
  // Names are expected in byte order, capitals before small letters, which puts harrowix.dat last.
  EXPECT_EQ(namesIn(dir / "DATA"),
            (std::vector<std::string>{"Harrowix.UND", "SHORTMSG.DAT", "USERS.DAT", "USERS.IDX",
                                      "harrowix.dat"}));
  EXPECT_EQ(namesIn(dir / "MAIL"), std::vector<std::string>{"EMAIL.HDR"});
  EXPECT_EQ(namesIn(dir / "Logs"), std::vector<std::string>{"sysop.log"});
}

// Needs a file system that tells case apart; elsewhere a twin would be the very file it is meant
// to differ from.
TEST(BoardNamesTest, ExactNameWinsOverAnotherCase) {
  TempDir dir;
  const BoardBuilder board = twoUserBoard();
  board.write(dir.path());
  // The exact log name must exist beforehand. With only the twin sysop.log there, the run would
  // take that one, as the test above shows.
  writeText(dir / "logs/SYSOP.LOG", kOldLog);
  writeText(dir / "data/Harrowix.DAT", "");
  // Twins in other case, holding the same bytes, which must stay untouched.
  const std::vector<std::pair<std::string, std::string>> twins = {
      {"Vellomar.dat", "VELLOMAR.DAT"},           {"data/users.dat", "data/USERS.DAT"},
      {"data/users.idx", "data/USERS.IDX"},       {"data/shortmsg.dat", "data/SHORTMSG.DAT"},
      {"data/Harrowix.DAT", "data/harrowix.dat"}, {"mail/email.hdr", "mail/EMAIL.HDR"},
      {"logs/SYSOP.LOG", "logs/sysop.log"},       {"data/users.dat", "DATA/users.dat"},
      {"mail/email.hdr", "MAIL/email.hdr"},       {"logs/SYSOP.LOG", "LOGS/SYSOP.LOG"},
  };
  // The last three twins lie in directories of their own, which must exist before the loop writes
  // into them.
  makeDir(dir / "DATA");
  makeDir(dir / "MAIL");
  makeDir(dir / "LOGS");
  std::vector<Bytes> twinBytes;
  for (const auto& [exact, twin] : twins) {
    // Copied before the run and kept in the order of `twins`, so that the last loop can pair the
    // two by index.
    twinBytes.push_back(readBytes(dir / exact));
    writeBytes(dir / twin, twinBytes.back());
  }

  const testkit::InProcessResult run = runIn(dir.path(), {"90"});
  ASSERT_EQ(run.status, 0) << run.out;

  const BoardFiles expected = afterWeedingJohn(board);
  EXPECT_EQ(readBytes(dir / "Vellomar.dat"), expected.config);
  EXPECT_EQ(readBytes(dir / "data/users.dat"), expected.users);
  EXPECT_EQ(readBytes(dir / "data/users.idx"), expected.index);
  EXPECT_EQ(readBytes(dir / "data/shortmsg.dat"), expected.shortMessages);
  EXPECT_EQ(readText(dir / "data/Harrowix.DAT"), "2620");
  EXPECT_EQ(readBytes(dir / "mail/email.hdr"), expected.mail);
  EXPECT_EQ(readText(dir / "logs/SYSOP.LOG"), kOldLog + johnWeededEntry());
  for (size_t i = 0; i < twins.size(); ++i) {
    SCOPED_TRACE(twins[i].second);
    // Since a twin began as a copy of the real file, a change made to the wrong one would show
    // here as a difference.
    EXPECT_EQ(readBytes(dir / twins[i].second), twinBytes[i]);
  }
  EXPECT_FALSE(fileExists(dir / "users.tmp"));
}

}  // namespace
}  // namespace harrowix
