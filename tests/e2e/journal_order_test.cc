// The order in which a run's changes and the journal's flushes reach the
// disk, as the file seam sees them: no change of a board file before the
// flush of the journal record that covers it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bbsfiles/journal_format.h"
#include "support/cut_run.h"
#include "support/files.h"
#include "support/temp_dir.h"
#include "support/undo_board.h"

namespace harrowix::testkit {
namespace {

const CalendarDate kToday{2026, 3, 15};

bool isJournal(const std::string& path) {
  return endsWith(path, "Harrowix.UND");
}

// A change of the board the journal must cover: a write to one of the
// board's record files, a rename over one of its files (not the journal's
// own rewrite). The log only grows and is not put back; temporaries change
// nothing until they are renamed.
bool coveredChange(const FileOp& op) {
  if (op.failed || op.change == 0) return false;
  if (op.kind == FileOpKind::kRename) return !isJournal(op.to);
  if (op.kind != FileOpKind::kWrite) return false;
  for (const char* file : {"users.dat", "email.hdr", "shortmsg.dat", "Vellomar.dat"}) {
    if (endsWith(op.path, file)) return true;
  }
  return false;
}

// Records that cover no change, which wait for the next flush.
bool coversNothing(int type) {
  return type == kUserDoneRecord || type == kCountWrittenRecord || type == kUserBegunRecord;
}

// The first op that breaks the order, described; empty when none does.
std::string firstDisorder(const std::vector<FileOp>& ops) {
  std::vector<const FileOp*> unflushed;
  bool renamedIndex = false;
  for (const FileOp& op : ops) {
    if (op.kind == FileOpKind::kSync && isJournal(op.path)) unflushed.clear();
    if (op.kind == FileOpKind::kSync && (endsWith(op.path, "/") || op.path == "."))
      renamedIndex = false;
    if (op.kind == FileOpKind::kWrite && isJournal(op.path) && op.change > 0)
      unflushed.push_back(&op);
    if (!coveredChange(op)) continue;
    if (renamedIndex) return describe(op) + ": the index's rename is not flushed yet";
    for (const FileOp* record : unflushed) {
      if (!coversNothing(record->firstByte))
        return describe(op) + " before the flush of " + describe(*record);
    }
    if (op.kind == FileOpKind::kRename && endsWith(op.to, "users.idx")) renamedIndex = true;
  }
  return "";
}

TEST(JournalOrderTest, EveryChangeComesAfterTheFlushOfItsRecord) {
  struct Case {
    const char* label;
    ProgramRun run;
    bool sharedHeader;  // DAVE and ERIN, both weeded, share a mail header
    int flushes;
  };
  const Case cases[] = {
      // The header, the look ahead, the index drops, the count, the end.
      {"a plain run", {Program::kHarrowix, {"180"}, kToday, ""}, false, 5},
      // The look ahead gives ERIN the header as DAVE's store leaves it, so
      // the pass has nothing new to journal for ERIN.
      {"a plain run, a header shared", {Program::kHarrowix, {"180"}, kToday, ""}, true, 5},
      // The header, each of the three answered users, the index drops, the
      // count, the end.
      {"ask mode", {Program::kHarrowix, {"180", "/A"}, kToday, "ynyy"}, false, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    BoardBuilder board = undoBaseBoard(kToday);
    if (c.sharedHeader) board.addMail({3, 4});
    board.indexAllUsers();
    board.write(dir.path());
    const CutOutcome outcome = runWithCut(dir.path(), c.run, 0);
    ASSERT_EQ(outcome.status, 0) << outcome.out << outcome.err;
    EXPECT_EQ(firstDisorder(outcome.operations), "");
    int flushes = 0;
    for (const FileOp& op : outcome.operations)
      flushes += op.kind == FileOpKind::kSync && isJournal(op.path) ? 1 : 0;
    EXPECT_EQ(flushes, c.flushes);
  }
}

// The check itself finds a change made before its record's flush.
TEST(JournalOrderTest, TheCheckFindsAChangeBeforeItsFlush) {
  FileOp record;
  record.kind = FileOpKind::kWrite;
  record.path = "data/Harrowix.UND";
  record.firstByte = kUserRecord;
  record.change = 1;
  FileOp change;
  change.kind = FileOpKind::kWrite;
  change.path = "data/users.dat";
  change.change = 2;
  FileOp flush;
  flush.kind = FileOpKind::kSync;
  flush.path = "data/Harrowix.UND";
  EXPECT_NE(firstDisorder({record, change}), "");
  EXPECT_EQ(firstDisorder({record, flush, change}), "");
  record.firstByte = kUserDoneRecord;
  EXPECT_EQ(firstDisorder({record, change}), "");
}

}  // namespace
}  // namespace harrowix::testkit
