// User numbers are 16-bit: record 32768 of users.dat would be user -32768,
// record 65535 user -1 (the "no user" of the short messages) and record
// 65538 user 2 again. A user file of more than 32768 records stops the run
// before anything changes, and the report and the undo say the same; a file
// that grows past that while a run waits ends the pass there.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "bbsfiles/layouts.h"
#include "report/report_run.h"
#include "support/doubles.h"
#include "support/run_helpers.h"
#include "support/temp_dir.h"

namespace harrowix::testkit {
namespace {

constexpr CalendarDate kToday{2026, 6, 15};
constexpr char kTodayText[] = "6/15/126";
const std::string kTooMany = "\a\nUsers.dat holds more than 32768 records!\a\n";

// A board whose users.dat holds `records` records: ACTIVE TWO (user 2), a
// long-gone user 3, copies of the active user, and a long-gone user in the
// last record. Mail and short messages name users 2, 3 and -1.
struct LargeBoard {
  TempDir dir;
  BoardBuilder board;
  BoardBytes before;
};

std::unique_ptr<LargeBoard> largeBoard(size_t records) {
  auto large = std::make_unique<LargeBoard>();
  BoardBuilder& b = large->board;
  b.addUser(makeUser("ACTIVE TWO", storedDaysBefore(kToday, 10)));  // 2
  b.addUser(makeUser("GONE", storedDaysBefore(kToday, 400)));       // 3
  b.addMail({2, -1}).addMail({-1, -1}).addMail({3, 2});
  b.addShortMessage({-1, "free slot"}).addShortMessage({2, "for two"});
  b.addShortMessage({3, "for three"});
  b.indexAllUsers().userCount(100);
  b.write(large->dir.path());
  large->before = builtBytes(b);

  Bytes& users = large->before.users;
  const Bytes active(users.begin() + static_cast<long>(userOffset(2)),
                     users.begin() + static_cast<long>(userOffset(3)));
  const Bytes gone(users.begin() + static_cast<long>(userOffset(3)),
                   users.begin() + static_cast<long>(userOffset(4)));
  for (size_t record = 4; record < records; ++record) {
    const Bytes& copy = record + 1 == records ? gone : active;
    users.insert(users.end(), copy.begin(), copy.end());
  }
  writeBytes(large->dir / "users.dat", users);
  return large;
}

void expectUnchanged(const LargeBoard& large) {
  const std::string root = large.dir.path();
  EXPECT_TRUE(sameBytes(readBytes(large.dir / "users.dat"), large.before.users));
  EXPECT_TRUE(sameBytes(readBytes(large.dir / "email.hdr"), large.before.mail));
  EXPECT_TRUE(sameBytes(readBytes(large.dir / "shortmsg.dat"), large.before.shortMessages));
  EXPECT_TRUE(sameBytes(readBytes(large.dir / "users.idx"), large.before.index));
  EXPECT_TRUE(sameBytes(readBytes(large.dir / "Vellomar.dat"), large.before.config));
  EXPECT_EQ(readText(large.dir / "Harrowix.DAT"), "");
  EXPECT_FALSE(fileExists(large.dir / "logs/SYSOP.LOG")) << "the log is never opened";
}

TEST(TooManyUsersTest, AUserFileOf32769RecordsChangesNothing) {
  const std::unique_ptr<LargeBoard> large = largeBoard(user::kMostRecords + 1);

  const InProcessResult run = runInProcess(large->dir.path(), {"180", "/Y"}, kToday);

  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(
      run.out,
      startupText(180, kTodayText, {"Overriding Date Protection\n\r", kDefaultLogEcho}) + kTooMany);
  EXPECT_EQ(run.err,
            "harrowix: users.dat holds more than 32768 records: user numbers past 32767 would "
            "name other users; nothing was weeded\n");
  expectUnchanged(*large);

  // The report refuses the board the same way.
  StringOutput out, errors;
  FixedClock clock(kToday);
  ScriptedKeys keys("");
  ProgramWorld world{posixEnv(), clock, out, keys, &errors};
  {
    ScopedChdir inBoard(large->dir.path());
    EXPECT_EQ(runReport({"180"}, world), 1);
  }
  EXPECT_EQ(out.text(), "");
  EXPECT_EQ(errors.text(),
            "harrowix-report: users.dat holds more than 32768 records: user numbers past 32767 "
            "would name other users; nothing was weeded\n");

  // So does the undo, in words of its own.
  const InProcessResult undo = runUndoInProcess(large->dir.path(), {"--yes"}, kToday);
  EXPECT_EQ(undo.status, 1);
  EXPECT_EQ(undo.err,
            "harrowix-undo: users.dat holds more than 32768 records: user numbers past 32767 "
            "would name other users; nothing was undone\n");
  expectUnchanged(*large);
}

// 32768 records are users up to 32767: the last of them is weeded under its
// own number.
TEST(TooManyUsersTest, AUserFileOf32768RecordsIsWeededWhole) {
  const std::unique_ptr<LargeBoard> large = largeBoard(user::kMostRecords);

  const InProcessResult run = runInProcess(large->dir.path(), {"180", "/Y"}, kToday);

  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            startupText(180, kTodayText, {"Overriding Date Protection\n\r", kDefaultLogEcho}) +
                "GONE #3... WAXED!\n\rGONE #32767... WAXED!\n\r\n\r2 user(s) WEEDED!\n\r");
  EXPECT_EQ(readText(large->dir / "logs/SYSOP.LOG"),
            colourWeededEntry("GONE", 3, kTodayText, 400) +
                colourWeededEntry("GONE", 32767, kTodayText, 400));
}

// An env that shows users.dat smaller than it is, as if the BBS added the
// records after the run had opened it.
class GrowingUserFileEnv : public EnvWrapper {
 public:
  GrowingUserFileEnv() : EnvWrapper(posixEnv()) {}
  std::unique_ptr<File> open(const std::string& path, OpenMode mode) override {
    std::unique_ptr<File> file = target().open(path, mode);
    if (file && path.size() >= 9 && path.compare(path.size() - 9, 9, "users.dat") == 0)
      return std::make_unique<SmallLooking>(std::move(file));
    return file;
  }

 private:
  struct SmallLooking : FileWrapper {
    using FileWrapper::FileWrapper;
    bool status(FileStatus* status) override {
      if (!target().status(status)) return false;
      status->size = 10 * static_cast<int64_t>(user::kRecordSize);
      return true;
    }
  };
};

TEST(TooManyUsersTest, AUserFileThatGrowsPastTheLimitEndsThePassThere) {
  const std::unique_ptr<LargeBoard> large = largeBoard(user::kMostRecords + 2);
  GrowingUserFileEnv env;

  const InProcessResult run = runInProcess(large->dir.path(), {"180", "/Y"}, kToday, "", env);

  // GONE #3 is weeded; the pass ends before record 32768; the index and the
  // count follow GONE #3; then the stop.
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out,
            startupText(180, kTodayText, {"Overriding Date Protection\n\r", kDefaultLogEcho}) +
                "GONE #3... WAXED!\n\r\n\r1 user(s) WEEDED!\n\r" + kTooMany);
  BoardBytes expected = large->before;
  setUserDeleted(expected.users, 3);
  setMailMarked(expected.mail, 2);
  clearShortMessage(expected.shortMessages, 2);
  expected.index = keepIndexEntries(expected.index, {0});
  setUserCount(expected.config, 99);
  EXPECT_TRUE(sameBytes(readBytes(large->dir / "users.dat"), expected.users));
  EXPECT_TRUE(sameBytes(readBytes(large->dir / "email.hdr"), expected.mail));
  EXPECT_TRUE(sameBytes(readBytes(large->dir / "shortmsg.dat"), expected.shortMessages));
  EXPECT_TRUE(sameBytes(readBytes(large->dir / "users.idx"), expected.index));
  EXPECT_TRUE(sameBytes(readBytes(large->dir / "Vellomar.dat"), expected.config));
  EXPECT_EQ(run.err,
            "harrowix: users.dat holds more than 32768 records: user numbers past 32767 would "
            "name other users; the users before them were weeded, and the index and the user "
            "count agree with them; harrowix-undo puts them back\n");
}

}  // namespace
}  // namespace harrowix::testkit
