// The user-count step of an undo: which users an earlier undo has counted,
// whether the run lowered the count, and the raise with its journal record.
#include "weeding/undo_count.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "bbsfiles/undo_journal.h"
#include "support/board_builder.h"
#include "support/files.h"
#include "support/run_helpers.h"
#include "support/temp_dir.h"

namespace harrowix::testkit {
namespace {

struct CountedRow {
  const char* rule;
  std::vector<UndoCount> undoCounts;  // as earlier undos journalled them
  int16_t countNow;
  std::set<int16_t> counted;
};

const CountedRow kCountedRows[] = {
    {"no earlier undo: nobody is counted", {}, 6, {}},
    {"an earlier undo raised the count: its users are counted", {{{6, 8}, {3, 4}}}, 8, {3, 4}},
    {"the last undo stopped before it wrote the count: its users are not counted",
     {{{6, 8}, {3, 4}}},
     6,
     {}},
    {"only the last record can be one whose write never happened",
     {{{6, 7}, {6}}, {{7, 9}, {3, 4}}},
     7,
     {6}},
    {"a count that holds an older record's before value counts that record",
     {{{6, 8}, {3}}, {{8, 9}, {4}}},
     6,
     {3, 4}},
    {"a raise that left the count as it was covers its users", {{{6, 6}, {3}}}, 6, {3}},
    {"the last undo wrote the count, back at its before value by chance: counted",
     {{{6, 8}, {3, 4}, true}},
     6,
     {3, 4}},
};

TEST(UndoCountTest, TheUsersAnEarlierUndoCounted) {
  for (const CountedRow& row : kCountedRows) {
    SCOPED_TRACE(row.rule);
    JournalRun run;
    run.undoCounts = row.undoCounts;
    EXPECT_EQ(usersCounted(run, row.countNow), row.counted);
  }
}

struct LoweredRow {
  const char* rule;
  std::optional<CountChange> runCount;  // the run's count record
  bool written;                         // its record that the count was written
  int16_t countNow;
  CountLowered lowered;
};

// Without the record that the count was written (a run killed between the
// write and that record, or a journal of version 1), the count's value
// decides.
const LoweredRow kLoweredRows[] = {
    {"written: lowered, whatever the count holds", CountChange{9, 6}, true, 6, CountLowered::kYes},
    {"written, and back at the before value by chance: lowered", CountChange{9, 6}, true, 9,
     CountLowered::kYes},
    {"not said written, the count as the run left it", CountChange{9, 6}, false, 6,
     CountLowered::kYes},
    {"not said written, the count the run found: never written", CountChange{9, 6}, false, 9,
     CountLowered::kNo},
    {"not said written, a count changed since: in doubt", CountChange{9, 6}, false, 7,
     CountLowered::kInDoubt},
    {"a run that left the count as it found it", CountChange{9, 9}, false, 9, CountLowered::kYes},
    {"a run that never came to the count", std::nullopt, false, 6, CountLowered::kNo},
};

TEST(UndoCountTest, WhetherTheRunLoweredTheCount) {
  for (const LoweredRow& row : kLoweredRows) {
    SCOPED_TRACE(row.rule);
    JournalRun run;
    run.count = row.runCount;
    run.countWritten = row.written;
    EXPECT_EQ(runLoweredCount(run, row.countNow), row.lowered);
  }
}

struct RaiseRow {
  const char* rule;
  std::optional<CountChange> runCount;  // the run's count record
  int16_t countNow;
  std::vector<int16_t> users;  // the weeded users this undo put back
  int16_t countAfter;
  bool written = false;  // the run's record that it wrote the count
};

const RaiseRow kRaiseRows[] = {
    {"raised by the weeded users put back", CountChange{9, 6}, 6, {3, 4}, 8},
    {"raised from what it holds now", CountChange{9, 6}, 7, {3, 4, 6}, 10, true},
    {"left when it holds neither value of the run", CountChange{9, 6}, 7, {3, 4, 6}, 7},
    {"not raised when the run never wrote it", CountChange{9, 6}, 9, {3, 4}, 9},
    {"not raised when the run has no count record", std::nullopt, 6, {3, 4}, 6},
    {"not raised when no weeded user is put back", CountChange{9, 6}, 6, {}, 6},
};

// The step on a real Vellomar.dat and journal: the count after, and the
// journal's record of the raise.
TEST(UndoCountTest, TheCountIsRaisedWithItsRecordOnlyWhenTheRunLoweredIt) {
  for (const RaiseRow& row : kRaiseRows) {
    SCOPED_TRACE(row.rule);
    TempDir dir;
    BoardBuilder board;
    board.userCount(row.countNow);
    writeBytes(dir / "Vellomar.dat", board.configBytes());
    ScopedChdir in(dir.path());
    JournalRun run;
    run.header.serial = 1;
    run.count = row.runCount;
    run.countWritten = row.written;
    UndoResult result;
    {
      JournalFile journal(posixEnv(), "Harrowix.UND");
      journal.open(false);
      journal.append(encodeRunHeader(run.header));
      raiseCountForUsers(posixEnv(), journal, run, row.countNow, row.users, result);
      journal.finish();
    }

    EXPECT_EQ(userCountOf(readBytes(dir / "Vellomar.dat")), row.countAfter);
    const bool raised = row.countAfter != row.countNow;
    EXPECT_EQ(result.countRaised, raised);
    const bool inDoubt = runLoweredCount(run, row.countNow) == CountLowered::kInDoubt;
    EXPECT_EQ(result.left.size(), inDoubt && !row.users.empty() ? 1u : 0u);
    const Journal journal = readJournal(posixEnv(), "Harrowix.UND");
    ASSERT_EQ(journal.runs.size(), 1u);
    const std::vector<UndoCount>& records = journal.runs[0].undoCounts;
    ASSERT_EQ(records.size(), raised ? 1u : 0u);
    if (raised) {
      EXPECT_EQ(records[0].count.before, row.countNow);
      EXPECT_EQ(records[0].count.after, row.countAfter);
      EXPECT_EQ(records[0].users, row.users);
      EXPECT_TRUE(records[0].written);
      EXPECT_EQ(result.countBefore, row.countNow);
      EXPECT_EQ(result.countAfter, row.countAfter);
    }
  }
}

}  // namespace
}  // namespace harrowix::testkit
