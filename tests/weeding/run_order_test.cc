// The order of a run's records tells which users it had changed.
#include "weeding/run_order.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace harrowix {
namespace {

// A run of users 2 to 6, each with a different record before and after.
JournalRun runOf(bool marksItsEnd, bool inOrder, bool ended) {
  JournalRun run;
  if (marksItsEnd) run.header.options = kRunMarksItsEnd;
  run.inOrder = inOrder;
  // A run without the end mark counts as ended whatever the row says, so the first case is ended
  // although its last flag is false.
  run.ended = ended || !marksItsEnd;
  for (int16_t u = 2; u <= 6; ++u) {
    UserChange change;
    change.user = u;
    // The digests run from 2 to 6 before and from 102 to 106 after, so no user's before value
    // equals an after value of the run.
    change.digestBefore = static_cast<uint64_t>(u);
    change.digestAfter = static_cast<uint64_t>(u) + 100;
    change.statusBitsSet = user::kDeletedBit;
    // Without the end mark each user starts out done, which is why the first case expects five
    // kDone with no call to mark.
    change.done = !marksItsEnd;
    run.users.push_back(change);
  }
  return run;
}

// Here i is a position in run.users, not a user number: 0 is user 2. The last call sets
// lastMarked, so calls must go in the order of the users.
void mark(JournalRun& run, size_t i, bool done) {
  run.users[i].begun = true;
  run.users[i].done = done;
  run.lastMarked = static_cast<int>(i);
}

TEST(RunOrderTest, EachUsersProgressFollowsTheRecordsAndOnlyAProofOfLossLetsTheBytesDecide) {
  using P = UserProgress;
  const P kD = P::kDone, kI = P::kInProgress, kB = P::kByBytes, kU = P::kUntouched;
  struct Case {
    const char* label;
    bool marksItsEnd, inOrder, ended;
    int done, inProgress;         // users 0..done-1 done, then one in progress (-1: none)
    // These are user numbers, while done and inProgress count positions: user 5 is position 3.
    std::set<int16_t> asRunLeft;  // users whose records hold the run's after state
    std::vector<P> expected;
    bool lost;
  };
  // A user in the after state proves a loss only in an unended run with order records, and only
  // past the last mark. With two users done the last mark is position 1, so user 5 at position 3
  // proves it and positions 2 to 4 go by bytes. User 3, at position 1 before a last mark of 2,
  // proves nothing.
  const Case cases[] = {
      {"an older version began every user",
       false,
       false,
       false,
       0,
       -1,
       {},
       {kD, kD, kD, kD, kD},
       false},
      {"an ended run: only the users done",
       true,
       true,
       true,
       2,
       -1,
       {4},
       {kD, kD, kU, kU, kU},
       false},
      {"cut in the third user", true, true, false, 2, 2, {}, {kD, kD, kI, kU, kU}, false},
      {"cut after the look: nobody begun",
       true,
       true,
       false,
       0,
       -1,
       {},
       {kU, kU, kU, kU, kU},
       false},
      {"the board set a user's after bytes before the last mark",
       true,
       true,
       false,
       2,
       2,
       {3},
       {kD, kD, kI, kU, kU},
       false},
      {"records lost: a later user holds the after record",
       true,
       true,
       false,
       2,
       -1,
       {5},
       {kD, kD, kB, kB, kB},
       true},
      {"records lost with none surviving",
       true,
       true,
       false,
       0,
       -1,
       {6},
       {kB, kB, kB, kB, kB},
       true},
      {"version 3: no order records", true, false, false, 1, -1, {}, {kD, kB, kB, kB, kB}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    JournalRun run = runOf(c.marksItsEnd, c.inOrder, c.ended);
    for (int i = 0; i < c.done; ++i)
      mark(run, static_cast<size_t>(i), true);
    // The user in progress is marked last so that lastMarked names it. The test for -1 matters, as
    // the cast would turn it into a huge index.
    if (c.inProgress >= 0) mark(run, static_cast<size_t>(c.inProgress), false);
    const RunOrder order =
        runOrder(run, [&](const UserChange& u) { return c.asRunLeft.count(u.user) != 0; });
    EXPECT_EQ(order.users, c.expected);
    EXPECT_EQ(order.recordsLost, c.lost);
  }
}

}  // namespace
}  // namespace harrowix
