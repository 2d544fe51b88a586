// The order in which a run's changes and the journal's flushes reach the
// disk, as the file seam sees them: no change of a board file before the
// flush of the journal record that covers it, and no record that says
// changes were made on the disk before those changes.
#include <gtest/gtest.h>

#include <map>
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

// A file whose writes a record that says changes were made waits for: one
// of the board's record files, or the log (the one other file the program
// appends to).
bool boardFile(const FileOp& op) {
  if (isJournal(op.path)) return false;
  for (const char* file : {"users.dat", "email.hdr", "shortmsg.dat", "Vellomar.dat"}) {
    if (endsWith(op.path, file)) return true;
  }
  return op.mode == OpenMode::kAppend;
}

// The first flush of the journal that carries a record of changes made
// (completesChanges) before every write it completes was flushed,
// described; empty when there is none.
std::string firstEarlyCompletion(const std::vector<FileOp>& ops) {
  // Per board file, the op of its last write not flushed since.
  std::map<std::string, const FileOp*> unflushed;
  // Per record not flushed yet, the writes it completes.
  std::vector<std::pair<const FileOp*, std::map<std::string, const FileOp*>>> pending;
  for (const FileOp& op : ops) {
    if (op.failed) continue;
    if (op.kind == FileOpKind::kWrite && boardFile(op) && op.change > 0) unflushed[op.path] = &op;
    if (op.kind == FileOpKind::kSync && boardFile(op)) unflushed.erase(op.path);
    if (op.kind == FileOpKind::kWrite && isJournal(op.path) && completesChanges(op.firstByte))
      pending.emplace_back(&op, unflushed);
    if (op.kind != FileOpKind::kSync || !isJournal(op.path)) continue;
    for (const auto& [record, completes] : pending) {
      for (const auto& [path, write] : completes) {
        if (unflushed.count(path) && unflushed.at(path) == write)
          return describe(op) + " carries " + describe(*record) + " before the flush of " +
                 describe(*write);
      }
    }
    pending.clear();
  }
  return "";
}

// The first rename of a run's new index before the files the users'
// changes wrote (all but Vellomar.dat) were flushed, described; empty when
// there is none.
std::string firstEarlyRename(const std::vector<FileOp>& ops) {
  std::map<std::string, const FileOp*> unflushed;
  for (const FileOp& op : ops) {
    if (op.failed) continue;
    if (op.kind == FileOpKind::kWrite && boardFile(op) && !endsWith(op.path, "Vellomar.dat"))
      unflushed[op.path] = &op;
    if (op.kind == FileOpKind::kSync) unflushed.erase(op.path);
    if (op.kind == FileOpKind::kRename && endsWith(op.to, "users.idx") && !unflushed.empty())
      return describe(op) + " before the flush of " + describe(*unflushed.begin()->second);
  }
  return "";
}

int flushesOf(const std::vector<FileOp>& ops, bool (*which)(const FileOp&)) {
  int flushes = 0;
  for (const FileOp& op : ops)
    flushes += op.kind == FileOpKind::kSync && which(op) ? 1 : 0;
  return flushes;
}

bool journalOp(const FileOp& op) {
  return isJournal(op.path);
}

TEST(JournalOrderTest, EveryChangeComesAfterTheFlushOfItsRecord) {
  struct Case {
    const char* label;
    ProgramRun run;
    bool sharedHeader;  // DAVE and ERIN, both weeded, share a mail header
    int flushes;        // of the journal
    int fileFlushes;    // of the board's files
  };
  const Case cases[] = {
      // The header, the look ahead, the first user begun, the index drops,
      // the count, the end; email.hdr and shortmsg.dat as the pass closes
      // them, users.dat and the log before the index drops, Vellomar.dat
      // before its "count written" is appended.
      {"a plain run", {Program::kHarrowix, {"180"}, kToday, ""}, false, 6, 5},
      // The look ahead gives ERIN the header as DAVE's store leaves it, so
      // the pass has nothing new to journal for ERIN.
      {"a plain run, a header shared", {Program::kHarrowix, {"180"}, kToday, ""}, true, 6, 5},
      // The header, each of the three answered users (with its record 12),
      // the index drops, the count, the end. ERIN's record carries DAVE's "done" (four files
      // flushed before it), GWEN's carries ERIN's (users.dat), the index
      // drops GWEN's (four again, the mail files as the pass closes them).
      {"ask mode", {Program::kHarrowix, {"180", "/A"}, kToday, "ynyy"}, false, 7, 10},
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
    EXPECT_EQ(firstEarlyCompletion(outcome.operations), "");
    EXPECT_EQ(firstEarlyRename(outcome.operations), "");
    EXPECT_EQ(flushesOf(outcome.operations, journalOp), c.flushes);
    EXPECT_EQ(flushesOf(outcome.operations, boardFile), c.fileFlushes);
  }
}

// The undo's "count written" and "run undone" reach the disk after what
// the undo wrote; its count record is flushed before the count is raised.
TEST(JournalOrderTest, AnUndoCompletesOnlyWhatIsOnTheDisk) {
  TempDir dir;
  BoardBuilder board = undoBaseBoard(kToday);
  board.indexAllUsers();
  board.write(dir.path());
  ASSERT_EQ(runWithCut(dir.path(), {Program::kHarrowix, {"180"}, kToday, ""}, 0).status, 0);
  const CutOutcome undo = runWithCut(dir.path(), {Program::kUndo, {"--yes"}, kToday, ""}, 0);
  ASSERT_EQ(undo.status, 0) << undo.out << undo.err;
  EXPECT_EQ(firstEarlyCompletion(undo.operations), "");
  bool countRecordFlushed = false;
  for (const FileOp& op : undo.operations) {
    if (op.kind == FileOpKind::kSync && isJournal(op.path)) countRecordFlushed = true;
    if (op.kind == FileOpKind::kWrite && isJournal(op.path) && op.firstByte == kUndoCountRecord)
      countRecordFlushed = false;
    if (op.kind == FileOpKind::kWrite && endsWith(op.path, "Vellomar.dat")) {
      EXPECT_TRUE(countRecordFlushed) << describe(op);
    }
  }
}

// The checks themselves find a change made before its record's flush, and a
// record of changes made flushed before them.
TEST(JournalOrderTest, TheChecksFindAnOrderBroken) {
  const auto op = [](FileOpKind kind, const char* path, int firstByte = -1) {
    FileOp o;
    o.kind = kind;
    o.path = path;
    o.firstByte = firstByte;
    o.change = kind == FileOpKind::kSync ? 0 : 1;
    return o;
  };
  const FileOp userRecord = op(FileOpKind::kWrite, "data/Harrowix.UND", kUserRecord);
  const FileOp done = op(FileOpKind::kWrite, "data/Harrowix.UND", kUserDoneRecord);
  const FileOp ended = op(FileOpKind::kWrite, "data/Harrowix.UND", kRunEndedRecord);
  const FileOp journalFlush = op(FileOpKind::kSync, "data/Harrowix.UND");
  const FileOp user = op(FileOpKind::kWrite, "data/users.dat");
  const FileOp userFlush = op(FileOpKind::kSync, "data/users.dat");
  const FileOp count = op(FileOpKind::kWrite, "Vellomar.dat");
  const FileOp countFlush = op(FileOpKind::kSync, "Vellomar.dat");
  FileOp rename = op(FileOpKind::kRename, "users.tmp");
  rename.to = "data/users.idx";

  EXPECT_NE(firstDisorder({userRecord, user}), "");
  EXPECT_EQ(firstDisorder({userRecord, journalFlush, user}), "");
  EXPECT_EQ(firstDisorder({done, user}), "");

  struct Case {
    const char* label;
    std::vector<FileOp> ops;
    bool broken;
  };
  const Case cases[] = {
      {"done flushed before the user's write", {user, done, journalFlush}, true},
      {"done after the user's flush", {user, userFlush, done, journalFlush}, false},
      {"done carried by a later flush", {user, done, userRecord, journalFlush}, true},
      {"a write after done is not waited for", {user, userFlush, done, user, journalFlush}, false},
      {"the end flushed before Vellomar.dat's", {count, ended, journalFlush}, true},
      {"the end after it", {count, countFlush, ended, journalFlush}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(firstEarlyCompletion(c.ops).empty(), !c.broken);
  }
  EXPECT_NE(firstEarlyRename({user, rename}), "");
  EXPECT_EQ(firstEarlyRename({user, userFlush, rename}), "");
  EXPECT_EQ(firstEarlyRename({count, rename}), "");
}

}  // namespace
}  // namespace harrowix::testkit
