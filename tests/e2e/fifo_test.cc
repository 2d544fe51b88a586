// A FIFO in place of any file of the board never blocks a program: each of
// the three refuses it at once with that file's open-failure message and a
// line on standard error, and ends by itself.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/stop_catalogue.h"
#include "calendar/clock.h"
#include "support/run_helpers.h"
#include "support/spawn.h"
#include "support/temp_dir.h"

namespace harrowix::testkit {
namespace {

// BOB is weeded, with mail and a short message, so the run reaches every file.
BoardBuilder weedingBoard(const CalendarDate& today) {
  BoardBuilder board;
  board.dataDirectory("data/").logDirectory("logs/");
  board.addUser(makeUser("ANN", storedDaysBefore(today, 5)));
  board.addUser(makeUser("BOB", storedDaysBefore(today, 400)));
  board.userCount(3);
  board.addMail({3, 2}).addShortMessage({3, "hi"});
  board.indexAllUsers();
  board.lastRun(std::to_string(dayNumberOfDate(daysBefore(today, 1))));
  return board;
}

struct FifoCase {
  const char* path;     // the board file the FIFO stands in for
  const char* message;  // the program's message on standard output
};

const FifoCase kCases[] = {
    {"data/Harrowix.UND", "\a\nError reading Harrowix.UND!\a"},
    {"data/users.idx", "\a\nError rebuilding user index!\a"},
    {"Vellomar.dat", "\a\nCould not open Vellomar.dat!\a"},
    {"data/Harrowix.DAT", "\a\nError Opening .DAT file!\a"},
    {"logs/SYSOP.LOG", "\a\nError Opening Log file!\a"},
    {"data/users.dat", "\a\nCould not open Users.dat!\a"},
    {"email.hdr", "\a\nCould not open Email.hdr!\a"},
    {"data/shortmsg.dat", "\a\nCould not open Shortmsg.dat!\a"},
};

TEST(FifoTest, EachBoardFileAsAFifoIsRefusedAtOnce) {
  const CalendarDate today = SystemClock().localDate();
  for (const FifoCase& c : kCases) {
    SCOPED_TRACE(c.path);
    TempDir dir;
    weedingBoard(today).write(dir.path());
    const std::string fifo = dir / c.path;
    (void)std::remove(fifo.c_str());
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string line = std::string(c.path) + " is a FIFO, not a file";

    const Ended run = runToEnd(spawnHarrowix({"180", "/Y"}, dir.path()));
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find(c.message), std::string::npos) << run.out;
    EXPECT_NE(run.err.find(line), std::string::npos) << run.err;
    struct stat st {};
    ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));

    // The report and the undo end by themselves too.
    const Ended report = runToEnd(std::make_unique<Spawned>(
        HARROWIX_REPORT_BINARY, std::vector<std::string>{"180"}, dir.path(), SpawnOptions{}));
    EXPECT_NE(report.status, -2);
    EXPECT_NE((report.out + report.err).find(c.path), std::string::npos)
        << report.out << report.err;
    const Ended undo = runToEnd(spawnUndo({"--yes"}, dir.path()));
    EXPECT_NE(undo.status, -2);
  }
}

}  // namespace
}  // namespace harrowix::testkit
