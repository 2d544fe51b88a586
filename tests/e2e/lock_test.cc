// One run at a time: a run that finds users.dat locked by another stops at
// once, before the log, the last-run file or any board file is touched.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>

#include "support/run_helpers.h"
#include "support/spawn.h"
#include "support/temp_dir.h"

namespace harrowix::testkit {
namespace {

const CalendarDate kToday{2026, 3, 15};
constexpr char kTodayText[] = "3/15/126";
const char kInUse[] = "\a\nUsers.dat is in use by another run!\a\n";

// Every file under `root` with its bytes, so a file that appears shows too.
std::map<std::string, Bytes> snapshot(const std::string& root) {
  std::map<std::string, Bytes> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (entry.is_regular_file())
      files[entry.path().string().substr(root.size())] = readBytes(entry.path().string());
  }
  return files;
}

// A board whose run would change every file: two users to weed and a last
// run long enough ago to warn and ask.
BoardBuilder busyBoard(const CalendarDate& today, int lastRunDaysAgo) {
  BoardBuilder board;
  board.dataDirectory("DATA/").mailDirectory("MAIL/");
  board.addUser(makeUser("ALPHA", storedDaysBefore(today, 400)));  // 2
  board.addUser(makeUser("BETA", storedDaysBefore(today, 300)));   // 3
  board.addUser(makeUser("CORA", storedDaysBefore(today, 10)));    // 4
  board.addMail({2, 3}).addMail({4, 3}).addShortMessage({2, "a"}).addShortMessage({3, "b"});
  board.indexAllUsers();
  board.lastRun(std::to_string(dayNumberOfDate(daysBefore(today, lastRunDaysAgo))));
  return board;
}

struct HeldLock {
  const char* label;
  int operation;
};

// The lock is held on its own open of users.dat, as another run holds it:
// an exclusive lock or a shared one both keep the run out.
TEST(LockTest, LockedUserFileStopsTheRunBeforeAnythingChanges) {
  const HeldLock locks[] = {{"exclusive", LOCK_EX}, {"shared", LOCK_SH}};
  for (const HeldLock& held : locks) {
    SCOPED_TRACE(held.label);
    TempDir dir;
    const BoardBuilder board = busyBoard(kToday, 45);
    board.write(dir.path());
    writeText(dir / "logs/SYSOP.LOG", "Earlier entry\r\n");
    const std::map<std::string, Bytes> before = snapshot(dir.path());
    const int fd = ::open((dir / "DATA/users.dat").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, held.operation | LOCK_NB), 0);

    const InProcessResult run = runInProcess(dir.path(), {"180", "/V"}, kToday, "YYY");
    ::close(fd);

    // 75: the "try again later" status of sysexits.h.
    EXPECT_EQ(run.status, 75);
    EXPECT_EQ(run.out,
              startupText(180, kTodayText, {"Verbose Mode On\n\r", kDefaultLogEcho}) + kInUse);
    EXPECT_EQ(run.keysConsumed, 0u);
    EXPECT_TRUE(snapshot(dir.path()) == before) << "a file changed or appeared";
  }
}

// The first run waits at its first weed question and holds the lock; a
// second run stops with the lock message and leaves every file as the first
// run has it. The first run then completes undisturbed.
TEST(LockTest, SecondRunWhileTheFirstWaitsAtAnAskPrompt) {
  std::unique_ptr<TempDir> dir;
  BoardBuilder board;
  ProcessResult second;
  bool secondLeftAllAlone = false;
  bool firstWaited = false;
  std::string firstErrors;
  const SystemDateRun run = runOnSystemDate([&](const CalendarDate& today) {
    dir = std::make_unique<TempDir>();
    board = busyBoard(today, 10);
    board.write(dir->path());

    auto first = spawnHarrowix({"180", "/A"}, dir->path());
    firstWaited = first->waitForOutput("\n\rWeed ALPHA #2? (400 days) [Y/n] ");
    if (firstWaited) {
      const std::map<std::string, Bytes> during = snapshot(dir->path());
      second = runHarrowixProcess({"180", "/V", "/Y"}, dir->path(), "YYY");
      secondLeftAllAlone = snapshot(dir->path()) == during;
      first->send("ynn");
    }
    const int status = first->wait();
    firstErrors = first->errors();
    return ProcessResult{first->output(), status, first->errors()};
  });
  ASSERT_TRUE(firstWaited) << run.result.out;
  const DateText date = dateTextOf(run.today);

  EXPECT_EQ(second.status, 75);
  EXPECT_EQ(second.out, startupText(180, date,
                                    {"Verbose Mode On\n\r", "Overriding Date Protection\n\r",
                                     kDefaultLogEcho}) +
                            kInUse);
  EXPECT_EQ(second.err, "harrowix: another run holds DATA/users.dat\n");
  EXPECT_TRUE(secondLeftAllAlone) << "the second run changed or made a file";

  EXPECT_EQ(run.result.status, 0);
  EXPECT_EQ(run.result.out, startupText(180, date, {"Ask Before Delete\n\r", kDefaultLogEcho}) +
                                "\n\rWeed ALPHA #2? (400 days) [Y/n] Y\n"
                                "ALPHA #2... WAXED!\n\r"
                                "\n\rWeed BETA #3? (300 days) [Y/n] N"
                                "\n\rSet BETA's protection from deletion flag? [y/N] N\n\n"
                                "BETA #3... SAVED!\n\r"
                                "\n\r1 user(s) WEEDED!\n\r");
  EXPECT_EQ(firstErrors, "");
  BoardBytes expected = builtBytes(board);
  setUserDeleted(expected.users, 2);
  setMailMarked(expected.mail, 0);
  clearShortMessage(expected.shortMessages, 0);
  expected.index = keepIndexEntries(expected.index, {1, 2});
  setUserCount(expected.config, 2);
  expectBoardFiles(dir->path(), board, expected);
  EXPECT_EQ(readText(*dir / "logs/SYSOP.LOG"), colourWeededEntry("ALPHA", 2, date, 400));
  EXPECT_EQ(readText(*dir / "DATA/Harrowix.DAT"), std::to_string(dayNumberOfDate(run.today)));
}

}  // namespace
}  // namespace harrowix::testkit
