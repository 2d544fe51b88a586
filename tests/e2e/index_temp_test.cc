// users.tmp, where the run rebuilds the index, is made new and never written
// through a link: a link there (relative or absolute), a directory or a FIFO
// stops the run before its first change with the rebuild's message and a
// line that says why, and leaves users.idx and the link's target as they
// were; a stale regular users.tmp is replaced as always.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "calendar/clock.h"
#include "support/files.h"
#include "support/run_helpers.h"
#include "support/spawn.h"
#include "support/temp_dir.h"

namespace harrowix::testkit {
namespace {

// BOB is weeded, so the run rebuilds the index.
void writeBoard(const std::string& root) {
  const CalendarDate today = SystemClock().localDate();
  BoardBuilder board;
  board.dataDirectory("data/").logDirectory("logs/");
  board.addUser(makeUser("ANN", storedDaysBefore(today, 5)));
  board.addUser(makeUser("BOB", storedDaysBefore(today, 400)));
  board.userCount(3);
  board.indexAllUsers();
  board.write(root);
}

Ended runOn(const std::string& root) {
  return runToEnd(spawnHarrowix({"180", "/Y"}, root));
}

TEST(IndexTempTest, AUsersTmpThatIsNoFileOfItsOwnStopsTheRebuild) {
  struct Case {
    const char* name;
    std::function<void(const TempDir&)> arrange;
    const char* line;      // the start of the line on standard error
    const char* forecast;  // what harrowix-report says of it
  };
  const auto link = [](bool absolute) {
    return [absolute](const TempDir& d) {
      const std::string to = absolute ? d / "keep/index.bak" : "keep/index.bak";
      ASSERT_EQ(::symlink(to.c_str(), (d / "users.tmp").c_str()), 0);
    };
  };
  const Case cases[] = {
      {"relative link", link(false), "harrowix: users.tmp is a symbolic link",
       "users.tmp is a symbolic link, which the index rebuild never writes through"},
      {"absolute link", link(true), "harrowix: users.tmp is a symbolic link",
       "users.tmp is a symbolic link, which the index rebuild never writes through"},
      {"directory",
       [](const TempDir& d) { ASSERT_EQ(::mkdir((d / "users.tmp").c_str(), 0700), 0); },
       "harrowix: cannot open users.tmp: Is a directory",
       "a directory named users.tmp is in the way"},
      {"FIFO", [](const TempDir& d) { ASSERT_EQ(::mkfifo((d / "users.tmp").c_str(), 0600), 0); },
       "harrowix: users.tmp is a FIFO, not a file", "users.tmp is a FIFO, not a file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    writeBoard(dir.path());
    ASSERT_EQ(::mkdir((dir / "keep").c_str(), 0700), 0);
    const Bytes kept(100, 0x5a);
    writeBytes(dir / "keep/index.bak", kept);
    c.arrange(dir);
    struct stat before {};
    ASSERT_EQ(::lstat((dir / "users.tmp").c_str(), &before), 0);
    const Bytes index = readBytes(dir / "data/users.idx");

    // The report foresees the stop; the run makes it.
    const Ended report = runToEnd(std::make_unique<Spawned>(
        HARROWIX_REPORT_BINARY, std::vector<std::string>{"180"}, dir.path(), SpawnOptions{}));
    EXPECT_NE(report.out.find(c.forecast), std::string::npos) << report.out << report.err;
    const Ended run = runOn(dir.path());
    EXPECT_EQ(run.status, 1);
    // The checks before the first change find it: nobody is weeded.
    EXPECT_EQ(run.out.find("BOB #3... WAXED!"), std::string::npos) << run.out;
    EXPECT_NE(run.err.find("; nothing was weeded"), std::string::npos) << run.err;
    EXPECT_NE(run.out.find("\a\nError rebuilding user index!\a"), std::string::npos) << run.out;
    EXPECT_NE(run.err.find(c.line), std::string::npos) << run.err;
    EXPECT_TRUE(sameBytes(readBytes(dir / "data/users.idx"), index));
    EXPECT_TRUE(sameBytes(readBytes(dir / "keep/index.bak"), kept));
    struct stat after {};
    ASSERT_EQ(::lstat((dir / "users.tmp").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
  }
}

// The same run with and without a stale users.tmp: the same output and the
// same new index.
TEST(IndexTempTest, AStaleUsersTmpIsReplacedAsAlways) {
  // The two runs are of one day: when the date changed meanwhile, once more.
  for (int attempt = 0;; ++attempt) {
    const int day = dayNumberOfDate(SystemClock().localDate());
    TempDir plain, stale;
    writeBoard(plain.path());
    writeBoard(stale.path());
    writeBytes(stale / "users.tmp", Bytes(333, 0xee));
    const Ended first = runOn(plain.path());
    const Ended second = runOn(stale.path());
    if (attempt == 0 && dayNumberOfDate(SystemClock().localDate()) != day) continue;
    ASSERT_EQ(first.status, 0) << first.out << first.err;
    EXPECT_EQ(second.status, 0) << second.out << second.err;
    EXPECT_EQ(second.out, first.out);
    EXPECT_EQ(second.err, first.err);
    EXPECT_TRUE(
        sameBytes(readBytes(stale / "data/users.idx"), readBytes(plain / "data/users.idx")));
    EXPECT_FALSE(fileExists(stale / "users.tmp"));
    return;
  }
}

}  // namespace
}  // namespace harrowix::testkit
