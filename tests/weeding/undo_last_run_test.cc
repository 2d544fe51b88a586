// The Harrowix.DAT step of an undo: one row per rule of what goes back and
// what stays, on a real file.
#include "weeding/undo_last_run.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <string>

#include "bbsfiles/undo_journal.h"
#include "support/doubles.h"
#include "support/fault_env.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace harrowix::testkit {
namespace {

constexpr int16_t kRunDay = 15100;
constexpr char kBeforeRun[] = "15040\r\n";
// Longer than the journal keeps, and still the run's day number.
const std::string kLongRunDay = std::string(70000, ' ') + "15100";

struct LastRunRow {
  const char* rule;
  bool keptByRun;                  // the journal holds the contents before the run
  std::optional<std::string> now;  // nullopt: there is no Harrowix.DAT
  bool earlierUndo;                // an earlier undo began this run
  std::optional<std::string> after;
  bool restored;
  std::optional<LeftReason> left;
};

const LastRunRow kRows[] = {
    {"the run's day number: the contents before the run go back", true, "15100", false, kBeforeRun,
     true, std::nullopt},
    {"already as before the run: nothing is written", true, kBeforeRun, false, kBeforeRun, false,
     std::nullopt},
    {"another day number: changed since the run, it stays", true, "15200", false, "15200", false,
     LeftReason::kLastRunChanged},
    {"no file: changed since the run", true, std::nullopt, false, std::nullopt, false,
     LeftReason::kLastRunChanged},
    {"emptied by an earlier undo's failed write: goes back", true, "", true, kBeforeRun, true,
     std::nullopt},
    {"cut short by an earlier undo's failed write: goes back", true, "150", true, kBeforeRun, true,
     std::nullopt},
    {"empty without an earlier undo: changed since the run", true, "", false, "", false,
     LeftReason::kLastRunChanged},
    {"too long to keep now, with the run's day number: goes back", true, kLongRunDay, false,
     kBeforeRun, true, std::nullopt},
    {"too long for the journal: stays, with the run's day number", false, "15100", false, "15100",
     false, LeftReason::kLastRunTooLong},
    {"too long for the journal, another day number: changed since the run", false, "15200", false,
     "15200", false, LeftReason::kLastRunChanged},
};

RunHeader runHeader(bool kept) {
  RunHeader run;
  run.dayNumber = kRunDay;
  if (kept) {
    run.lastRunContents.assign(kBeforeRun, kBeforeRun + sizeof kBeforeRun - 1);
  } else {
    run.options = kLastRunNotKept;
  }
  return run;
}

TEST(UndoLastRunTest, EachRuleOfWhatGoesBackAndWhatStays) {
  for (const LastRunRow& row : kRows) {
    SCOPED_TRACE(row.rule);
    TempDir dir;
    const std::string path = dir / "Harrowix.DAT";
    if (row.now) writeText(path, *row.now);
    StringOutput errors;
    Diagnostics diagnostics(errors, "harrowix-undo");

    const LastRunOutcome outcome =
        restoreLastRun(posixEnv(), path, runHeader(row.keptByRun), row.earlierUndo, diagnostics);

    EXPECT_EQ(outcome.restored, row.restored);
    EXPECT_EQ(outcome.left, row.left);
    EXPECT_FALSE(outcome.writeFailed);
    EXPECT_EQ(errors.text(), "");
    ASSERT_EQ(fileExists(path), row.after.has_value());
    if (row.after) {
      EXPECT_EQ(readText(path), *row.after);
    }
  }
}

// A failed write is no stop: it is reported, the outcome says so, and the
// file, written in one step, keeps the run's day number for the next undo.
TEST(UndoLastRunTest, AFailedWriteIsReportedAndNotAStop) {
  struct Case {
    Fault fault;
    std::string line;  // after "harrowix-undo: ", with {dir} for the directory
  };
  const Case cases[] = {
      {{FaultOp::kWrite, "harrowix.new", 1, 3, ENOSPC},
       "cannot write {dir}/Harrowix.NEW: " + systemReason(ENOSPC)},
      {{FaultOp::kRename, "harrowix.new", 1, 0, EIO},
       "cannot rename the new last-run file over {dir}/Harrowix.DAT: " + systemReason(EIO)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    TempDir dir;
    const std::string path = dir / "Harrowix.DAT";
    writeText(path, "15100");
    FaultEnv env;
    env.add(c.fault);
    StringOutput errors;
    Diagnostics diagnostics(errors, "harrowix-undo");

    const LastRunOutcome outcome = restoreLastRun(env, path, runHeader(true), false, diagnostics);

    EXPECT_TRUE(outcome.writeFailed);
    EXPECT_FALSE(outcome.restored);
    EXPECT_EQ(outcome.left, std::nullopt);
    std::string line = c.line;
    line.replace(line.find("{dir}"), 5, dir.path());
    EXPECT_EQ(errors.text(),
              "harrowix-undo: " + line + "; it is not put back as it was before the run\n");
    EXPECT_EQ(readText(path), "15100");
  }
}

}  // namespace
}  // namespace harrowix::testkit
