// The rules of finishing a run cut short: each user's step, and the count's.
#include "weeding/run_recovery.h"

#include <gtest/gtest.h>

namespace harrowix {
namespace {

TEST(RunRecoveryTest, EachUserGetsTheStepItsOrderAndItsBytesGive) {
  using P = UserProgress;
  using R = RecordState;
  using S = FinishStep;
  struct Case {
    const char* label;
    P progress;
    R state;
    // anyMade says that some change of the user's step is on the board, holdsRunBits that the
    // record still has the status bits the run set.
    bool anyMade, holdsRunBits;
    S step;
  };
  // Rows that differ in one input show what decides. For a changed record in progress, nothing
  // made gives kNone; something made gives kTakeBack without the run's bits and kLeave with them.
  // A record as before gives kWhole to a done user, but to one in progress only if something was
  // made.
  const Case cases[] = {
      {"untouched, whatever the board shows", P::kUntouched, R::kAsRunLeft, true, true, S::kNone},
      {"done and whole", P::kDone, R::kAsRunLeft, false, true, S::kCount},
      {"done, its slot taken since", P::kDone, R::kChanged, false, false, S::kCount},
      {"done, its stores lost", P::kDone, R::kAsBefore, false, false, S::kWhole},
      {"in progress, nothing made yet", P::kInProgress, R::kAsBefore, false, false, S::kNone},
      {"in progress, mail marked", P::kInProgress, R::kAsBefore, true, false, S::kWhole},
      {"in progress, its record written", P::kInProgress, R::kAsRunLeft, false, true, S::kWhole},
      {"in progress, called in since", P::kInProgress, R::kChanged, true, false, S::kTakeBack},
      {"in progress, changed but deleted", P::kInProgress, R::kChanged, true, true, S::kLeave},
      {"in progress, changed, nothing made", P::kInProgress, R::kChanged, false, false, S::kNone},
      {"in progress, record gone", P::kInProgress, R::kGone, true, false, S::kLeave},
      {"by bytes, begun", P::kByBytes, R::kAsBefore, true, false, S::kWhole},
      {"by bytes, nothing on the board", P::kByBytes, R::kAsBefore, false, false, S::kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(finishStepOf(c.progress, c.state, c.anyMade, c.holdsRunBits), c.step);
  }
}

TEST(RunRecoveryTest, TheCountIsBroughtInLineOnlyWhereItHoldsAValueOfTheRun) {
  struct Case {
    const char* label;
    // counted says whether the run holds a count record, written whether it also holds the note
    // that the count was stored.
    bool counted, written;
    size_t weeded;
    int16_t now;
    CountStep step;
  };
  // With a record of 10 to 8 and no note, 8 is the after value and lacks only its note, 10 is the
  // before value and is still to be lowered, and 11 is neither and is left. With the note even 99
  // is in line, and without a record 11 is lowered, there being no value to compare it with.
  const Case cases[] = {
      {"nobody weeded", false, false, 0, 10, CountStep::kInLine},
      {"not yet journalled", false, false, 2, 11, CountStep::kLower},
      {"journalled and written", true, true, 2, 99, CountStep::kInLine},
      {"written, its note cut", true, false, 2, 8, CountStep::kNoteWritten},
      {"journalled, not written", true, false, 2, 10, CountStep::kLower},
      {"neither value: the BBS changed it", true, false, 2, 11, CountStep::kLeave},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    JournalRun run;
    // The drop from 10 to 8 matches the two users weeded in each row that has a record; elsewhere
    // run.count stays empty.
    if (c.counted) run.count = CountChange{10, 8};
    run.countWritten = c.written;
    EXPECT_EQ(countStepOf(run, c.weeded, c.now), c.step);
  }
}

}  // namespace
}  // namespace harrowix
