// harrowix --dry-run against the real run on twin boards: the same standard
// output byte for byte, the same exit status and standard-error lines after
// the dry run's own first one, and the dry run's board exactly as it was.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/run_helpers.h"
#include "support/temp_dir.h"

namespace harrowix::testkit {
namespace {

struct DryRunCase {
  const char* label;
  std::function<BoardBuilder(const CalendarDate&)> board;
  std::vector<std::string> args;
  std::string keys;               // standard input of both runs
  int status;                     // the run's
  const char* missing = nullptr;  // a board file removed before the runs
};

// ALPHA, BETA and GAMMA are candidates at 180 days; DELTA called lately,
// EPSILON is protected and ZETA already deleted.
BoardBuilder sixUsers(const CalendarDate& today) {
  BoardBuilder board;
  board.userCount(6);
  board.addUser(makeUser("ALPHA", storedDaysBefore(today, 400)));              // 2
  board.addUser(makeUser("BETA", storedDaysBefore(today, 300)));               // 3
  board.addUser(makeUser("GAMMA", storedDaysBefore(today, 250)));              // 4
  board.addUser(makeUser("DELTA", storedDaysBefore(today, 10)));               // 5
  board.addUser(makeUser("EPSILON", storedDaysBefore(today, 900), true));      // 6
  board.addUser(makeUser("ZETA", storedDaysBefore(today, 700), false, true));  // 7
  for (int16_t u = 2; u <= 7; ++u)
    board.addMail({u, static_cast<int16_t>(u == 7 ? 2 : u + 1)}).addShortMessage({u, "hello"});
  board.indexAllUsers();
  board.lastRun(std::string());
  return board;
}

std::function<BoardBuilder(const CalendarDate&)> lastRunDaysAgo(int days) {
  return [days](const CalendarDate& today) {
    BoardBuilder board = sixUsers(today);
    board.lastRun(std::to_string(dayNumberOfDate(daysBefore(today, days))));
    return board;
  };
}

TEST(DryRunTest, StandardOutputAndStatusAreTheRunsAndNothingChanges) {
  const DryRunCase cases[] = {
      {"plain, verbose", sixUsers, {"180", "/V"}, "", 0},
      {"ask mode, weed, protect, save", sixUsers, {"180", "/A"}, "ynynn", 0},
      {"ask and verbose, the input ends at a question", sixUsers, {"180", "/A", "/V"}, "y", 1},
      {"a stop at the index", sixUsers, {"180"}, "", 1, "users.idx"},
      {"a stop at the first weeded user", sixUsers, {"180", "/V"}, "", 1, "email.hdr"},
      {"a date warning with /Y", lastRunDaysAgo(45), {"180", "/Y"}, "", 0},
      {"a date warning answered N", lastRunDaysAgo(45), {"180", "/V"}, "n", 1},
      {"a date warning answered Y", lastRunDaysAgo(45), {"180"}, "y", 0},
      {"nobody to weed", sixUsers, {"9000"}, "", 0},
  };
  for (const DryRunCase& c : cases) {
    SCOPED_TRACE(c.label);
    std::unique_ptr<TempDir> dryDir, realDir;
    TreeState before;
    ProcessResult dry;
    const SystemDateRun run = runOnSystemDate([&](const CalendarDate& today) {
      dryDir = std::make_unique<TempDir>();
      realDir = std::make_unique<TempDir>();
      const BoardBuilder board = c.board(today);
      board.write(dryDir->path());
      board.write(realDir->path());
      if (c.missing) {
        std::remove((*dryDir / c.missing).c_str());
        std::remove((*realDir / c.missing).c_str());
      }
      ageTree(dryDir->path());
      before = treeStateOf(dryDir->path());
      std::vector<std::string> dryArgs = c.args;
      dryArgs.push_back("--dry-run");
      dry = runHarrowixProcess(dryArgs, dryDir->path(), c.keys);
      return runHarrowixProcess(c.args, realDir->path(), c.keys);
    });
    const ProcessResult& real = run.result;

    EXPECT_EQ(real.status, c.status) << real.out;
    EXPECT_EQ(dry.status, real.status);
    EXPECT_EQ(dry.out, real.out);
    EXPECT_EQ(dry.err, "harrowix: dry run: nothing is changed\n" + real.err);

    const TreeState after = treeStateOf(dryDir->path());
    EXPECT_EQ(after.bytes, before.bytes) << "a byte or a file changed";
    EXPECT_EQ(after.modified, before.modified) << "a file was touched";
    // The real run did change its board, so the comparison means something.
    EXPECT_NE(readTree(realDir->path()), before.bytes);
  }
}

}  // namespace
}  // namespace harrowix::testkit
