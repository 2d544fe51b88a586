// A full disk at each write the program makes: the run stops with that
// write's own message, every change made before it stays, nothing is undone,
// and the record being written holds exactly the bytes the disk took.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>

#include "bbsfiles/layouts.h"
#include "support/fault_board.h"
#include "support/fault_env.h"
#include "support/run_helpers.h"
#include "support/temp_dir.h"

namespace harrowix::testkit {
namespace {

const CalendarDate& kToday = kFaultToday;
constexpr const char* kTodayText = kFaultTodayText;
constexpr int kTodayNumber = kFaultTodayNumber;

// Puts the first `stored` bytes at `offset` of `changed` into `file`; the
// bytes after them keep their old value.
void storedPrefix(Bytes& file, const Bytes& changed, size_t offset, size_t stored) {
  for (size_t i = 0; i < stored; ++i)
    file[offset + i] = changed[offset + i];
}

struct FaultCase {
  const char* label;
  Fault fault;
  std::string shown;       // after the start-up
  std::string diagnostic;  // the line on standard error
  // The board as the failing write finds it, and the change the failing
  // write was to store; `file` and `writeOffset` name where that write
  // begins (no file for users.tmp, checked on its own).
  std::function<void(BoardBytes&)> before;
  std::function<void(BoardBytes&)> failingRecord;
  Bytes BoardBytes::*file;
  size_t writeOffset;
  std::string log;
  bool usersTmpLeft;
};

TEST(WriteFaultTest, FullDiskStopsWithTheWritesOwnMessageAndKeepsWhatWasWritten) {
  const std::string daveLog = colourWeededEntry("DAVE", 3, kTodayText, 400);
  const std::string bothLog = daveLog + colourWeededEntry("ERIN", 4, kTodayText, 500);
  // Each weeded user's record gets its status byte only.
  const size_t erinStatus = userOffset(4) + user::kStatusFlags;
  const FaultCase cases[] = {
      {"ERIN's user record, the disk full before the deleted bit",
       {FaultOp::kWrite, "users.dat", 2, 0, ENOSPC},
       kDaveWaxed + kErinWaxed + "\n\aError Saving user record!\a\n",
       "harrowix: cannot write users.dat: No space left on device; 1 user had been weeded before "
       "the stop; harrowix-undo puts them back\n",
       [](BoardBytes& b) {
         daveWeeded(b);
         erinMailMarked(b);
         erinMessagesCleared(b);
       },
       [](BoardBytes& b) { setUserDeleted(b.users, 4); },
       &BoardBytes::users,
       erinStatus,
       bothLog,
       false},
      {"ERIN's user record, the disk full just after the deleted bit",
       {FaultOp::kWrite, "users.dat", 2, 1, ENOSPC},
       kDaveWaxed + kErinWaxed + "\n\aError Saving user record!\a\n",
       "harrowix: cannot write users.dat: No space left on device; 1 user had been weeded before "
       "the stop; harrowix-undo puts them back\n",
       [](BoardBytes& b) {
         daveWeeded(b);
         erinMailMarked(b);
         erinMessagesCleared(b);
       },
       [](BoardBytes& b) { setUserDeleted(b.users, 4); },
       &BoardBytes::users,
       erinStatus,
       bothLog,
       false},
      // ERIN's first header is DAVE's too, marked already: not written.
      {"ERIN's second mail header, the disk full before the deletion mark",
       {FaultOp::kWrite, "email.hdr", 3, 0, ENOSPC},
       kDaveWaxed + "\n\aError Saving email record!\a\n",
       "harrowix: cannot write email.hdr: No space left on device; 1 user had been weeded before "
       "the stop; harrowix-undo puts them back\n",
       [](BoardBytes& b) {
         daveWeeded(b);
         setMailMarked(b.mail, 0);
       },
       [](BoardBytes& b) { setMailMarked(b.mail, 2); },
       &BoardBytes::mail,
       mailOffset(2) + mail::kStatus,
       daveLog,
       false},
      {"ERIN's second mail header, the disk full just after the deletion mark",
       {FaultOp::kWrite, "email.hdr", 3, 1, ENOSPC},
       kDaveWaxed + "\n\aError Saving email record!\a\n",
       "harrowix: cannot write email.hdr: No space left on device; 1 user had been weeded before "
       "the stop; harrowix-undo puts them back\n",
       [](BoardBytes& b) {
         daveWeeded(b);
         setMailMarked(b.mail, 0);
       },
       [](BoardBytes& b) { setMailMarked(b.mail, 2); },
       &BoardBytes::mail,
       mailOffset(2) + mail::kStatus,
       daveLog,
       false},
      // DAVE's message: its length byte, its user number; then ERIN's.
      {"ERIN's first short message, the disk full inside the user number",
       {FaultOp::kWrite, "shortmsg.dat", 4, 1, ENOSPC},
       kDaveWaxed + "\n\aError Saving Shortmsg record!\a\n",
       "harrowix: cannot write shortmsg.dat: No space left on device; 1 user had been weeded "
       "before the stop; harrowix-undo puts them back\n",
       [](BoardBytes& b) {
         daveWeeded(b);
         erinMailMarked(b);
         // The write before the failing one emptied the message's text.
         b.shortMessages[shortMessageOffset(1) + shortmsg::kTextLength] = 0;
       },
       [](BoardBytes& b) { clearShortMessage(b.shortMessages, 1); },
       &BoardBytes::shortMessages,
       shortMessageOffset(1) + shortmsg::kUserNumber,
       daveLog,
       false},
      {"users.tmp, the disk full inside its second entry",
       {FaultOp::kWrite, "users.tmp", 1, userindex::kRecordSize + 20, ENOSPC},
       kDaveWaxed + kErinWaxed + "\a\nError rebuilding user index!\a\n",
       "harrowix: cannot write users.tmp: No space left on device; 2 users had been weeded before "
       "the stop; harrowix-undo puts them back\n",
       bothWeeded,
       [](BoardBytes&) {},
       nullptr,
       0,
       bothLog,
       true},
      {"Vellomar.dat, the disk full between the two bytes of the count",
       {FaultOp::kWrite, "Vellomar.dat", 1, config::kUserCount + 1, ENOSPC},
       kDaveWaxed + kErinWaxed + "\n\aError Saving Vellomar.dat!\a\n",
       "harrowix: cannot write Vellomar.dat: No space left on device; 2 users had been weeded "
       "before the stop; harrowix-undo puts them back\n",
       [](BoardBytes& b) {
         bothWeeded(b);
         indexRebuilt(b);
       },
       [](BoardBytes& b) { setUserCount(b.config, 255); },
       &BoardBytes::config,
       0,
       bothLog,
       false},
      {"Vellomar.dat, nothing stored",
       {FaultOp::kWrite, "Vellomar.dat", 1, 0, ENOSPC},
       kDaveWaxed + kErinWaxed + "\n\aError Saving Vellomar.dat!\a\n",
       "harrowix: cannot write Vellomar.dat: No space left on device; 2 users had been weeded "
       "before the stop; harrowix-undo puts them back\n",
       [](BoardBytes& b) {
         bothWeeded(b);
         indexRebuilt(b);
       },
       [](BoardBytes& b) { setUserCount(b.config, 255); },
       &BoardBytes::config,
       0,
       bothLog,
       false},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    const BoardBuilder board = faultBoard();
    board.write(dir.path());
    FaultEnv env;
    env.add(c.fault);

    const InProcessResult run = runInProcess(dir.path(), {"180"}, kToday, "", env);

    EXPECT_TRUE(env.triggered());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, startupText(180, kTodayText, {kDefaultLogEcho}) + c.shown);
    EXPECT_EQ(run.err, c.diagnostic);
    BoardBytes expected = builtBytes(board);
    c.before(expected);
    if (c.file != nullptr) {
      BoardBytes changed = expected;
      c.failingRecord(changed);
      storedPrefix(expected.*c.file, changed.*c.file, c.writeOffset, c.fault.storedBytes);
    }
    expectBoardFiles(dir.path(), board, expected);
    EXPECT_EQ(readText(dir / "logs/SYSOP.LOG"), c.log);
    EXPECT_EQ(readText(dir / "Harrowix.DAT"), std::to_string(kTodayNumber));
    EXPECT_EQ(fileExists(dir / "users.tmp"), c.usersTmpLeft);
    if (c.usersTmpLeft) {
      const Bytes index = board.indexBytes();
      Bytes tmp = keepIndexEntries(index, {0});
      tmp.insert(tmp.end(), index.begin() + 3 * userindex::kRecordSize,
                 index.begin() + 3 * userindex::kRecordSize + 20);
      EXPECT_TRUE(sameBytes(readBytes(dir / "users.tmp"), tmp));
    }
  }
}

// The split records of the table, byte by byte: neither the old record nor
// the new one.
TEST(WriteFaultTest, SplitRecordsHoldOldAndNewBytes) {
  {
    SCOPED_TRACE("short message");
    TempDir dir;
    faultBoard().write(dir.path());
    FaultEnv env;
    env.add({FaultOp::kWrite, "shortmsg.dat", 4, 1, ENOSPC});
    EXPECT_EQ(runInProcess(dir.path(), {"180"}, kToday, "", env).status, 1);
    const Bytes messages = readBytes(dir / "shortmsg.dat");
    const size_t at = shortMessageOffset(1);
    EXPECT_EQ(messages[at + shortmsg::kTextLength], 0);
    EXPECT_EQ(messages[at + shortmsg::kUserNumber], 0xFF);
    EXPECT_EQ(messages[at + shortmsg::kUserNumber + 1], 0x00);  // of the old number 4
  }
  {
    SCOPED_TRACE("user count");
    TempDir dir;
    faultBoard().write(dir.path());
    FaultEnv env;
    env.add({FaultOp::kWrite, "Vellomar.dat", 1, config::kUserCount + 1, ENOSPC});
    EXPECT_EQ(runInProcess(dir.path(), {"180"}, kToday, "", env).status, 1);
    EXPECT_EQ(userCountOf(readBytes(dir / "Vellomar.dat")), 0x01FF);  // 257 is 0x0101, 255 0x00FF
  }
}

}  // namespace
}  // namespace harrowix::testkit

namespace harrowix::testkit {
namespace {

// A full disk under the log and the last-run file does not stop the run
// (stopping half way would leave the board worse): every user is weeded, the
// index and the count follow, each file's failure is reported once on
// standard error, and the exit status says the run was not a success.
TEST(WriteFaultTest, FailedLogAndLastRunWritesAreReportedOnceAndTheRunCompletes) {
  TempDir dir;
  const BoardBuilder board = faultBoard();
  board.write(dir.path());
  writeText(dir / "Harrowix.DAT", "15040");
  FaultEnv env;
  env.add({FaultOp::kWrite, "Harrowix.NEW", 1, 0, ENOSPC});
  // DAVE's entry is written; ERIN's, the second, finds the disk full.
  env.add({FaultOp::kWrite, "sysop.log", 2, 0, ENOSPC});

  const InProcessResult run = runInProcess(dir.path(), {"180"}, kToday, "", env);

  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, startupText(180, kTodayText, {kDefaultLogEcho}) + kDaveWaxed + kErinWaxed +
                         "\n\r2 user(s) WEEDED!\n\r");
  EXPECT_EQ(run.err,
            "harrowix: cannot write Harrowix.NEW: No space left on device; the day of this run is "
            "not recorded\n"
            "harrowix: cannot write to the activity log logs/SYSOP.LOG: No space left on device; "
            "its entries of this run are lost\n");
  BoardBytes expected = builtBytes(board);
  bothWeeded(expected);
  indexRebuilt(expected);
  setUserCount(expected.config, 255);
  expectBoardFiles(dir.path(), board, expected);
  EXPECT_EQ(readText(dir / "logs/SYSOP.LOG"), colourWeededEntry("DAVE", 3, kTodayText, 400));
  // Written in one step: the failed write leaves the day before the run.
  EXPECT_EQ(readText(dir / "Harrowix.DAT"), "15040");
}

}  // namespace
}  // namespace harrowix::testkit
