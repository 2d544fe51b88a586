// The cutting seam and its runner: which calls count as changes, that a cut
// child dies by SIGKILL with nothing run after its cut, that the cuts of a
// run are its changes each in turn, that the board of cut k holds exactly
// the first k changes, and which files of a board the cut checks compare.
#include "support/cut_env.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "support/cut_checks.h"
#include "support/cut_run.h"
#include "support/files.h"
#include "support/run_helpers.h"
#include "support/temp_dir.h"

namespace harrowix::testkit {
namespace {

const CalendarDate kToday{2026, 3, 15};

// Two users to weed with mail and a short message, one to keep, an index
// with a duplicate and a partial last entry, and a log that exists.
void writeSmallBoard(const std::string& root) {
  BoardBuilder board;
  board.dataDirectory("DATA/").mailDirectory("MAIL/").logDirectory("LOGS/");
  board.addUser(makeUser("ANNA", storedDaysBefore(kToday, 10)));   // 2
  board.addUser(makeUser("BERT", storedDaysBefore(kToday, 400)));  // 3
  board.addUser(makeUser("CARL", storedDaysBefore(kToday, 300)));  // 4
  board.addMail({3, 2}).addMail({4, 3}).addMail({2, 2});
  board.addShortMessage({3, "for bert"}).addShortMessage({2, "for anna"});
  board.indexAllUsers().addIndexEntry(3).trailingBytes("users.idx", 7);
  board.userCount(5);
  board.write(root);
  writeText(root + "/LOGS/SYSOP.LOG", "Earlier entry\r\n");
}

const ProgramRun kWeed{Program::kHarrowix, {"180", "/Y"}, kToday, ""};
const ProgramRun kUndo{Program::kUndo, {"--yes"}, kToday, ""};

TEST(CutEnvTest, CountsChangesAndSyncsApartAndRecordsEveryCallInOrder) {
  TempDir dir;
  writeText(dir / "old.dat", "0123456789");
  CutEnv env;
  {
    auto created = env.open(dir / "new.dat", OpenMode::kWriteTruncate);  // change 1
    ASSERT_NE(created, nullptr);
    ASSERT_TRUE(created->write("abc", 3));  // change 2
    ASSERT_TRUE(created->write("", 0));     // no change
    ASSERT_TRUE(created->sync());
    auto appended = env.open(dir / "old.dat", OpenMode::kAppend);  // existed: no change
    ASSERT_NE(appended, nullptr);
    ASSERT_TRUE(appended->write("xy", 2));  // change 3, at the end
    auto edited = env.open(dir / "old.dat", OpenMode::kReadWrite);
    ASSERT_NE(edited, nullptr);
    ASSERT_TRUE(edited->seek(4));
    ASSERT_TRUE(edited->write("Z", 1));                                      // change 4
    ASSERT_NE(env.open(dir / "log.txt", OpenMode::kAppend), nullptr);        // change 5, created
    EXPECT_EQ(env.open(dir / "none/x", OpenMode::kWriteTruncate), nullptr);  // failed: none
    ASSERT_TRUE(env.rename(dir / "new.dat", dir / "moved.dat"));             // change 6
    EXPECT_FALSE(env.rename(dir / "new.dat", dir / "again.dat"));            // failed: none
    ASSERT_NE(env.open(dir / "fresh.tmp", OpenMode::kCreateNew), nullptr);   // change 7, created
    EXPECT_EQ(env.open(dir / "fresh.tmp", OpenMode::kCreateNew), nullptr);   // there: none
    ASSERT_TRUE(env.remove(dir / "fresh.tmp"));                              // change 8
    EXPECT_FALSE(env.remove(dir / "fresh.tmp"));                             // nothing: none
  }
  EXPECT_EQ(env.changes(), 8);
  EXPECT_EQ(env.syncs(), 1);
  EXPECT_EQ(readText(dir / "old.dat"), "0123Z56789xy");

  struct Expected {
    FileOpKind kind;
    std::string name;
    int change;
    int64_t offset, length;
    bool created, failed;
  };
  const std::vector<Expected> expected = {
      {FileOpKind::kOpen, "new.dat", 1, -1, -1, true, false},
      {FileOpKind::kWrite, "new.dat", 2, 0, 3, false, false},
      {FileOpKind::kWrite, "new.dat", 0, 3, 0, false, false},
      {FileOpKind::kSync, "new.dat", 0, -1, -1, false, false},
      {FileOpKind::kOpen, "old.dat", 0, -1, -1, false, false},
      {FileOpKind::kWrite, "old.dat", 3, 10, 2, false, false},
      {FileOpKind::kOpen, "old.dat", 0, -1, -1, false, false},
      {FileOpKind::kWrite, "old.dat", 4, 4, 1, false, false},
      {FileOpKind::kOpen, "log.txt", 5, -1, -1, true, false},
      {FileOpKind::kOpen, "none/x", 0, -1, -1, false, true},
      {FileOpKind::kRename, "new.dat", 6, -1, -1, false, false},
      {FileOpKind::kRename, "new.dat", 0, -1, -1, false, true},
      {FileOpKind::kOpen, "fresh.tmp", 7, -1, -1, true, false},
      {FileOpKind::kOpen, "fresh.tmp", 0, -1, -1, false, true},
      {FileOpKind::kRemove, "fresh.tmp", 8, -1, -1, false, false},
      {FileOpKind::kRemove, "fresh.tmp", 0, -1, -1, false, true},
  };
  const std::vector<FileOp>& ops = env.operations();
  ASSERT_EQ(ops.size(), expected.size());
  std::string record;
  for (size_t i = 0; i < ops.size(); ++i) {
    SCOPED_TRACE(describe(ops[i]));
    EXPECT_EQ(ops[i].kind, expected[i].kind);
    EXPECT_EQ(ops[i].path, dir / expected[i].name);
    EXPECT_EQ(ops[i].change, expected[i].change);
    EXPECT_EQ(ops[i].offset, expected[i].offset);
    EXPECT_EQ(ops[i].length, expected[i].length);
    EXPECT_EQ(ops[i].created, expected[i].created);
    EXPECT_EQ(ops[i].failed, expected[i].failed);
    record += encodeFileOp(ops[i]) + "\n";
  }
  EXPECT_EQ(ops[10].to, dir / "moved.dat");
  EXPECT_EQ(ops[12].mode, OpenMode::kCreateNew);

  // The record a child leaves reads back the same; a line the kill cut
  // short is not taken.
  const std::vector<FileOp> decoded = decodeFileOps(record + "w\t1\t0");
  ASSERT_EQ(decoded.size(), ops.size());
  for (size_t i = 0; i < ops.size(); ++i)
    EXPECT_EQ(encodeFileOp(decoded[i]), encodeFileOp(ops[i]));
}

TEST(CutRunTest, ACutChildDiesBySigkillAndNothingAfterItsCutRuns) {
  TempDir start;
  writeSmallBoard(start.path());
  TempDir whole;
  copyTree(start.path(), whole.path());
  const CutOutcome uncut = runWithCut(whole.path(), kWeed, 0);
  ASSERT_EQ(uncut.signal, 0);
  ASSERT_EQ(uncut.status, 0) << uncut.out;
  ASSERT_NE(uncut.out.find("2 user(s) WEEDED!"), std::string::npos) << uncut.out;
  const int changes = uncut.changes();
  ASSERT_GT(changes, 3);

  for (int k : {1, changes / 2, changes}) {
    SCOPED_TRACE(k);
    TempDir board;
    copyTree(start.path(), board.path());
    const CutOutcome cut = runWithCut(board.path(), kWeed, k);
    EXPECT_TRUE(cut.cut());
    EXPECT_EQ(cut.signal, SIGKILL);
    EXPECT_FALSE(cut.timedOut);
    EXPECT_EQ(cut.status, -1);
    // The child's end, which writes the program's output for the test,
    // never ran; nor did any call after the k-th change.
    EXPECT_EQ(cut.out, "");
    ASSERT_FALSE(cut.operations.empty());
    EXPECT_EQ(cut.operations.back().change, k);
    EXPECT_EQ(cut.changes(), k);
  }
  // A cut beyond the last change is never reached: the run ends as uncut.
  TempDir beyond;
  copyTree(start.path(), beyond.path());
  const CutOutcome after = runWithCut(beyond.path(), kWeed, changes + 1);
  EXPECT_FALSE(after.cut());
  EXPECT_EQ(after.status, 0);
  EXPECT_EQ(after.out, uncut.out);
  EXPECT_EQ(after.changes(), changes);
}

// The same path for every copy of the board: relative to its root.
std::string onBoard(const std::string& board, const std::string& path) {
  if (path.compare(0, board.size() + 1, board + "/") == 0) return path.substr(board.size() + 1);
  return path.compare(0, 2, "./") == 0 ? path.substr(2) : path;
}

using Tree = std::map<std::string, Bytes>;

void expectSameTree(const Tree& actual, const Tree& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (const auto& [name, bytes] : expected) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(actual.count(name));
    EXPECT_TRUE(sameBytes(actual.at(name), bytes));
  }
}

// The board of cut k against that of cut k - 1: only what change k names
// differs, as that change makes it differ.
void expectOnlyThisChange(const Tree& before, const Tree& after, const FileOp& change,
                          const std::string& board) {
  const std::string path = onBoard(board, change.path);
  Tree expected = before;
  switch (change.kind) {
    case FileOpKind::kOpen:
      ASSERT_TRUE(change.mode == OpenMode::kWriteTruncate || change.created);
      expected[path] = Bytes();
      break;
    case FileOpKind::kRename:
      ASSERT_TRUE(before.count(path));
      expected[onBoard(board, change.to)] = before.at(path);
      expected.erase(path);
      break;
    case FileOpKind::kWrite: {
      ASSERT_TRUE(before.count(path) && after.count(path));
      const size_t from = static_cast<size_t>(change.offset);
      const size_t end = from + static_cast<size_t>(change.length);
      for (size_t at : differingOffsets(after.at(path), before.at(path))) {
        EXPECT_TRUE(at >= from && at < end) << path << " changed at " << at;
      }
      EXPECT_EQ(after.at(path).size(), std::max(before.at(path).size(), end));
      expected[path] = after.at(path);
      break;
    }
    case FileOpKind::kRemove:
      expected.erase(path);
      break;
    case FileOpKind::kSync:
      FAIL() << "a sync counted as a change";
  }
  expectSameTree(after, expected);
}

// A run, and an undo of that run: the cuts are the uncut run's changes in
// turn, each cut board one change further than the one before, and the last
// what the uncut run leaves.
TEST(CutRunTest, TheCutsOfARunAreItsChangesInTurnEachOnItsBoard) {
  struct Case {
    const char* name;
    ProgramRun run;
    bool runFirst;  // the start board is the small board after a run
  };
  for (const Case& c : {Case{"run", kWeed, false}, Case{"undo", kUndo, true}}) {
    SCOPED_TRACE(c.name);
    TempDir start;
    writeSmallBoard(start.path());
    if (c.runFirst) {
      ASSERT_EQ(runWithCut(start.path(), kWeed, 0).status, 0);
    }
    TempDir whole;
    copyTree(start.path(), whole.path());
    const CutOutcome uncut = runWithCut(whole.path(), c.run, 0);
    ASSERT_EQ(uncut.status, 0) << uncut.out;
    const std::vector<FileOp>& all = uncut.operations;

    Tree previous = readTree(start.path());
    int seen = 0;
    const PrefixSummary summary =
        everyPrefix(start.path(), c.run, [&](const std::string& board, const Cut& cut) {
          SCOPED_TRACE(describe(cut.change));
          ++seen;
          EXPECT_EQ(cut.k, seen);
          EXPECT_EQ(cut.change.change, cut.k);
          // The same calls as the uncut run, up to and with the k-th change.
          ASSERT_LE(cut.operations.size(), all.size());
          EXPECT_EQ(cut.operations.back().change, cut.k);
          for (size_t i = 0; i < cut.operations.size(); ++i) {
            EXPECT_EQ(onBoard(board, cut.operations[i].path), onBoard(whole.path(), all[i].path));
            EXPECT_EQ(cut.operations[i].change, all[i].change);
          }
          const Tree now = readTree(board);
          expectOnlyThisChange(previous, now, cut.change, board);
          previous = now;
        });
    EXPECT_EQ(summary.cuts, uncut.changes());
    EXPECT_EQ(summary.whole.status, 0);
    EXPECT_EQ(summary.whole.changes(), uncut.changes());
    expectSameTree(previous, readTree(whole.path()));
  }
}

TEST(CutChecksTest, ABoardTreeLeavesOutTheLogJournalAndTemporaryIndexAndNamesWhatDiffers) {
  TempDir dir;
  writeSmallBoard(dir.path());
  writeText(dir / "DATA/Harrowix.UND", "journal");
  writeText(dir / "DATA/users.tmp", "index");
  const BoardTree before = boardTree(dir.path(), "LOGS/SYSOP.LOG");
  EXPECT_FALSE(before.count("LOGS/SYSOP.LOG"));
  EXPECT_FALSE(before.count("DATA/Harrowix.UND"));
  EXPECT_FALSE(before.count("DATA/users.tmp"));
  EXPECT_TRUE(before.count("DATA/users.idx"));
  EXPECT_TRUE(boardDifferences(before, before).empty());

  writeText(dir / "DATA/Harrowix.UNT", "left");
  Bytes users = readBytes(dir / "DATA/users.dat");
  users[userOffset(3)] ^= 1;
  writeBytes(dir / "DATA/users.dat", users);
  ::unlink((dir / "MAIL/email.hdr").c_str());
  writeText(dir / "LOGS/SYSOP.LOG", "anything");
  const std::vector<std::string> differences =
      boardDifferences(boardTree(dir.path(), "LOGS/SYSOP.LOG"), before);
  ASSERT_EQ(differences.size(), 3u);
  EXPECT_EQ(differences[0].rfind("DATA/users.dat differs: ", 0), 0u) << differences[0];
  EXPECT_EQ(differences[1], "MAIL/email.hdr missing");
  EXPECT_EQ(differences[2], "DATA/Harrowix.UNT left behind (4 bytes)");
}

}  // namespace
}  // namespace harrowix::testkit
