// --max-weed through the built harrowix: a run that would weed more users
// than the cap lets, or more than its share of the users examined, stops
// before its first change; at the cap, with /A, and with no cap it weeds; a
// bad value is refused before anything is opened.
#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/run_helpers.h"
#include "support/temp_dir.h"

namespace harrowix::testkit {
namespace {

// Of the five users examined, ALPHA, BRAVO and CHARLIE (2 to 4) are weeded at
// 180 days: three users, 60%.
BoardBuilder capBoard(const CalendarDate& today) {
  BoardBuilder board;
  for (const char* name : {"ALPHA", "BRAVO", "CHARLIE"})
    board.addUser(makeUser(name, storedDaysBefore(today, 400)));
  for (const char* name : {"DELTA", "ECHO"})
    board.addUser(makeUser(name, storedDaysBefore(today, 10)));
  board.addMail({2, 5}).addMail({5, 3}).addShortMessage({3, "for bravo"}).indexAllUsers();
  board.lastRun(std::string());
  return board;
}

// The files a weeding changes; a run that weeds nobody leaves each as it is.
const char* const kWeededFiles[] = {"Vellomar.dat", "users.dat", "email.hdr", "shortmsg.dat",
                                    "users.idx"};

constexpr char kBadValue[] =
    ": the cap is a number of users from 0 to 32767 (--max-weed=N) or a share of the users "
    "examined from 0% to 100% (--max-weed=P%)\n";

enum class Outcome {
  kWeeds,           // the run weeds all three, exit 0
  kCapped,          // the cap stops it before its first change, exit 1
  kTouchesNothing,  // exit 1, no file touched: a usage error, or the dry run capped
};

struct CapCase {
  std::vector<std::string> args;
  std::string keys;  // the answers with /A
  Outcome outcome;
  std::string errors;  // standard error
};

TEST(MaxWeedTest, EachCapThroughTheBuiltProgram) {
  const std::string over = "harrowix: 3 users would be weeded, more than ";
  const std::string overShare = "harrowix: 3 of the 5 users examined would be weeded, more than ";
  const CapCase cases[] = {
      // At the cap the run goes on; one below it stops.
      {{"180", "/Y", "--max-weed=3"}, "", Outcome::kWeeds, ""},
      {{"180", "/Y", "--max-weed=32767"}, "", Outcome::kWeeds, ""},
      {{"--max-weed=2", "180", "/Y"},
       "",
       Outcome::kCapped,
       over + "--max-weed=2; nothing was weeded\n"},
      {{"180", "--max-weed=0", "/Y"},
       "",
       Outcome::kCapped,
       over + "--max-weed=0; nothing was weeded\n"},
      // Leading zeros are the same number, and the line gives it plainly.
      {{"180", "/Y", "--max-weed=002"},
       "",
       Outcome::kCapped,
       over + "--max-weed=2; nothing was weeded\n"},
      // A share of the users examined: 3 of 5 is 60%.
      {{"180", "/Y", "--max-weed=60%"}, "", Outcome::kWeeds, ""},
      {{"180", "/Y", "--max-weed=100%"}, "", Outcome::kWeeds, ""},
      {{"180", "/Y", "--max-weed=59%"},
       "",
       Outcome::kCapped,
       overShare + "--max-weed=59%; nothing was weeded\n"},
      {{"180", "/Y", "--max-weed=0%"},
       "",
       Outcome::kCapped,
       overShare + "--max-weed=0%; nothing was weeded\n"},
      // The last one given counts.
      {{"180", "/Y", "--max-weed=1", "--max-weed=3"}, "", Outcome::kWeeds, ""},
      // With /A each weeding is answered: no cap.
      {{"180", "/Y", "/A", "--max-weed=0"}, "yyy", Outcome::kWeeds, ""},
      // The dry run stops as the run does.
      {{"180", "/Y", "--dry-run", "--max-weed=2"},
       "",
       Outcome::kTouchesNothing,
       "harrowix: dry run: nothing is changed\n" + over + "--max-weed=2; nothing was weeded\n"},
      // A bad value after a good one still stops before anything is opened.
      {{"180", "/Y", "--max-weed=5", "--max-weed=x"},
       "",
       Outcome::kTouchesNothing,
       "harrowix: --max-weed=x" + std::string(kBadValue)},
  };
  std::vector<CapCase> all(std::begin(cases), std::end(cases));
  // Bad values: a line on standard error, nothing opened.
  for (const char* bad : {"--max-weed", "--max-weed=", "--max-weed=ten", "--max-weed=-1",
                          "--max-weed=+1", "--max-weed=32768", "--max-weed=101%", "--max-weed=%",
                          "--max-weed=10%%", "--max-weed=1.5", "--max-weed=1e3"})
    all.push_back({{"180", "/Y", bad},
                   "",
                   Outcome::kTouchesNothing,
                   "harrowix: " + (bad + std::string(kBadValue))});
  for (const CapCase& c : all) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    std::unique_ptr<TempDir> dir;
    TreeState before;
    const SystemDateRun run = runOnSystemDate([&](const CalendarDate& today) {
      dir = std::make_unique<TempDir>();
      capBoard(today).write(dir->path());
      ageTree(dir->path());
      before = treeStateOf(dir->path());
      return runHarrowixProcess(c.args, dir->path(), c.keys);
    });
    const ProcessResult& r = run.result;
    EXPECT_EQ(r.err, c.errors);
    const TreeState after = treeStateOf(dir->path());
    switch (c.outcome) {
      case Outcome::kWeeds:
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_NE(r.out.find("3 user(s) WEEDED!"), std::string::npos) << r.out;
        EXPECT_NE(after.bytes.at("users.dat"), before.bytes.at("users.dat"));
        break;
      case Outcome::kCapped:
        EXPECT_EQ(r.status, 1);
        // Nothing of a user is shown: the cap comes before the pass.
        EXPECT_EQ(r.out.find("WAXED"), std::string::npos) << r.out;
        for (const char* file : kWeededFiles) {
          EXPECT_EQ(after.bytes.at(file), before.bytes.at(file)) << file;
          EXPECT_EQ(after.modified.at(file), before.modified.at(file)) << file;
        }
        break;
      case Outcome::kTouchesNothing:
        EXPECT_EQ(r.status, 1);
        expectTreeChangedOnlyIf(false, before, after);
        break;
    }
  }
}

// The stop ends the run in the journal: the next run finishes nothing, weeds
// the three, and harrowix-undo takes back that run, not the capped one.
TEST(MaxWeedTest, ARunAfterTheCapsStopFindsNothingToFinish) {
  std::unique_ptr<TempDir> dir;
  ProcessResult capped, next;
  runOnSystemDate([&](const CalendarDate& today) {
    dir = std::make_unique<TempDir>();
    capBoard(today).write(dir->path());
    capped = runHarrowixProcess({"180", "/Y", "--max-weed=2"}, dir->path());
    next = runHarrowixProcess({"180", "/Y"}, dir->path());
    return next;
  });
  EXPECT_EQ(capped.status, 1);
  EXPECT_EQ(next.status, 0) << next.err;
  EXPECT_EQ(next.err, "");
  EXPECT_NE(next.out.find("3 user(s) WEEDED!"), std::string::npos) << next.out;
  const ProcessResult list = runProcess(HARROWIX_UNDO_BINARY, {"--list"}, dir->path());
  EXPECT_EQ(list.status, 0) << list.err;
  EXPECT_NE(list.out.find("3 users weeded"), std::string::npos) << list.out;
}

}  // namespace
}  // namespace harrowix::testkit
