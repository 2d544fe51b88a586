// The index step of an undo: where each dropped entry goes back, one row per
// rule, the step on a real index, and indexes of every order through a run
// and its undo, whole and interrupted.
#include "weeding/undo_index.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/coding.h"
#include "bbsfiles/layouts.h"
#include "bbsfiles/user_index.h"
#include "bbsfiles/user_set.h"
#include "support/cut_checks.h"
#include "support/cut_run.h"
#include "support/files.h"
#include "support/run_helpers.h"
#include "support/temp_dir.h"

namespace harrowix::testkit {
namespace {

// An index written as tokens: "A2" is an entry of user 2 whose other bytes
// are all 'A' (so entries of one user can differ), "+5" five bytes after the
// last whole entry.
Bytes indexOf(const std::string& tokens) {
  Bytes bytes;
  std::istringstream in(tokens);
  std::string token;
  while (in >> token) {
    const int number = std::stoi(token.substr(1));
    if (token[0] == '+') {
      bytes.insert(bytes.end(), static_cast<size_t>(number), 't');
      continue;
    }
    Bytes entry(userindex::kRecordSize, static_cast<uint8_t>(token[0]));
    encodeInt16(&entry[userindex::kUserNumber], static_cast<int16_t>(number));
    bytes.insert(bytes.end(), entry.begin(), entry.end());
  }
  return bytes;
}

// What the run's rebuild drops from `oldIndex` for `weeded`.
IndexDrops dropsOf(const std::string& oldIndex, const std::vector<int16_t>& weeded) {
  TempDir dir;
  ScopedChdir in(dir.path());
  writeBytes(dir / "users.idx", indexOf(oldIndex));
  IndexDrops drops;
  rebuildUserIndex(posixEnv(), "users.idx", weeded, [&](const IndexDrops& d) { drops = d; });
  return drops;
}

struct PlacementRow {
  const char* rule;
  const char* oldIndex;  // before the run
  std::vector<int16_t> weeded;
  const char* now;             // the index when the undo comes
  std::vector<int16_t> users;  // whose entries go back
  bool withTrailing;
  const char* expected;
  std::vector<uint32_t> putBack;
};

const PlacementRow kPlacementRows[] = {
    {"an index unchanged since the run becomes the old index",
     "A2 B3 C4 D5 E6",
     {3, 5},
     "A2 C4 E6",
     {3, 5},
     true,
     "A2 B3 C4 D5 E6",
     {1, 3}},
    {"an entry that followed an entry of user 0 goes after it",
     "A0 B4 C1 D5 E2 F3",
     {4, 5},
     "A0 C1 E2 F3",
     {4, 5},
     true,
     "A0 B4 C1 D5 E2 F3",
     {1, 3}},
    {"two entries after an entry of user 0 go after it in their order",
     "A0 B4 C5 D1 E2 F3",
     {4, 5},
     "A0 D1 E2 F3",
     {4, 5},
     true,
     "A0 B4 C5 D1 E2 F3",
     {1, 2}},
    {"after an earlier undo, the old place counts only the entries that stayed",
     "A2 X4 B3 a2 Y5 C6",
     {4, 5},
     "A2 X4 B3 a2 C6",
     {4, 5},
     true,
     "A2 X4 B3 a2 Y5 C6",
     {4}},
    {"equal entries an earlier undo put back are told apart by their order",
     "A4 B5 A4 C2",
     {4, 5},
     "A4 A4 C2",
     {4, 5},
     true,
     "A4 B5 A4 C2",
     {1}},
    {"equal entries of a user go back each to its place",
     "C2 A4 D3 A4 +5",
     {4},
     "C2 D3",
     {4},
     true,
     "C2 A4 D3 A4 +5",
     {1, 3}},
    {"of equal entries, each the index holds counts once",
     "A2 X4 B3 X4",
     {4},
     "A2 X4 B3",
     {4},
     true,
     "A2 X4 B3 X4",
     {3}},
    {"an entry that followed no entry goes first",
     "B3 A2 C4",
     {3},
     "A2 C4",
     {3},
     true,
     "B3 A2 C4",
     {0}},
    {"entries in another order, a user's entries twice",
     "C4 A2 B3 D2 b3",
     {3},
     "C4 A2 D2",
     {3},
     true,
     "C4 A2 B3 D2 b3",
     {2, 4}},
    {"an entry added since in front stays there",
     "A2 B3 C4",
     {3},
     "N8 A2 C4",
     {3},
     true,
     "N8 A2 B3 C4",
     {1}},
    {"an entry added since at the end stays there",
     "A2 B3 C4",
     {3},
     "A2 C4 N8",
     {3},
     true,
     "A2 B3 C4 N8",
     {1}},
    {"an entry follows the entry it followed where that now lies",
     "A2 B3 C4 D5",
     {3},
     "C4 D5 A2",
     {3},
     true,
     "C4 D5 A2 B3",
     {1}},
    {"with the entry it followed gone, after as many entries as stayed before it",
     "A2 C4 B3 D5",
     {3},
     "A2 D5",
     {3},
     true,
     "A2 D5 B3",
     {2}},
    {"an entry the index holds already is not added again",
     "A2 B3 C4",
     {3},
     "A2 B3 C4",
     {3},
     true,
     "A2 B3 C4",
     {}},
    {"only the entries of the users put back go back",
     "A2 B3 C4 D5",
     {3, 5},
     "A2 C4",
     {5},
     true,
     "A2 C4 D5",
     {3}},
    {"past the entries dropped before it that an earlier undo put back",
     "A2 Y6 X4 B5",
     {6, 4},
     "A2 Y6 B5",
     {6, 4},
     true,
     "A2 Y6 X4 B5",
     {2}},
    {"the bytes after the last whole entry go back at the end",
     "A2 B3 +5",
     {3},
     "A2",
     {3},
     true,
     "A2 B3 +5",
     {1}},
    {"they wait when the undo is interrupted", "A2 B3 +5", {3}, "A2", {3}, false, "A2 B3", {1}},
    {"not when the index ends in a partial entry now",
     "A2 B3 +5",
     {3},
     "A2 +3",
     {3},
     true,
     "A2 B3 +3",
     {1}},
    {"they go back alone when every entry is back",
     "A2 B3 +5",
     {3},
     "A2 B3",
     {3},
     true,
     "A2 B3 +5",
     {}},
};

TEST(UndoIndexTest, WhereEachDroppedEntryGoesBack) {
  for (const PlacementRow& row : kPlacementRows) {
    SCOPED_TRACE(row.rule);
    const IndexDrops drops = dropsOf(row.oldIndex, row.weeded);

    const IndexPlacement placement =
        placeDroppedEntries(indexOf(row.now), drops, row.users, row.withTrailing);

    EXPECT_TRUE(sameBytes(placement.bytes, indexOf(row.expected)));
    EXPECT_EQ(placement.putBack, row.putBack);
    EXPECT_EQ(placement.changed(), indexOf(row.expected) != indexOf(row.now));
  }
}

// Generated indexes of every kind: entries of users 0 to 29 in any order,
// equal entries and entries of one user that differ, a partial last entry.
// The run drops a third of the users; an undo interrupted after some of them
// and the undo that finishes give the old index back byte for byte.
TEST(UndoIndexTest, GeneratedIndexesComeBackByteForByteAlsoInTwoSteps) {
  std::mt19937 random(18);
  for (int trial = 0; trial < 50; ++trial) {
    SCOPED_TRACE(trial);
    std::string tokens;
    std::string kept;
    std::vector<int16_t> weeded, first;
    for (int16_t user = 0; user < 30; ++user) {
      if (random() % 3 != 0) continue;
      weeded.push_back(user);
      if (random() % 2 == 0) first.push_back(user);
    }
    const UserSet isWeeded(weeded);
    const int entries = static_cast<int>(random() % 200);
    for (int i = 0; i < entries; ++i) {
      const int user = static_cast<int>(random() % 30);
      const std::string token = std::string(1, "ABC"[random() % 3]) + std::to_string(user) + " ";
      tokens += token;
      if (!isWeeded.contains(static_cast<int16_t>(user))) kept += token;
    }
    tokens += "+" + std::to_string(random() % userindex::kRecordSize);
    const IndexDrops drops = dropsOf(tokens, weeded);

    const IndexPlacement whole = placeDroppedEntries(indexOf(kept), drops, weeded, true);
    const IndexPlacement interrupted = placeDroppedEntries(indexOf(kept), drops, first, false);
    const IndexPlacement finished = placeDroppedEntries(interrupted.bytes, drops, weeded, true);

    EXPECT_TRUE(sameBytes(whole.bytes, indexOf(tokens))) << tokens;
    EXPECT_TRUE(sameBytes(finished.bytes, indexOf(tokens))) << tokens;
    EXPECT_EQ(whole.putBack.size(), drops.entries.size());
    EXPECT_EQ(interrupted.putBack.size() + finished.putBack.size(), drops.entries.size());
  }
}

RestoredUser restoredUser(int16_t user, bool weeded, bool earlier = false) {
  RestoredUser r;
  r.user = user;
  r.weeded = weeded;
  r.earlier = earlier;
  return r;
}

struct StepRow {
  const char* rule;
  bool withDrops;                  // the run journalled its index drops
  std::optional<std::string> now;  // nullopt: there is no users.idx
  std::vector<RestoredUser> restored;
  bool interrupted;
  std::optional<std::string> expected;
  std::vector<std::vector<uint32_t>> positions;  // beside `restored`
};

// The run weeded 3, 4 and 5 from "A2 B3 C4 D5 E6 +5".
const StepRow kStepRows[] = {
    {"the weeded users put back, now or by an earlier undo, get their entries back",
     true,
     "A2 E6",
     {restoredUser(5, true), restoredUser(3, true, true)},
     false,
     "A2 B3 D5 E6 +5",
     {{3}, {1}}},
    {"a user the run protected has no entries to put back",
     true,
     "A2 C4 E6",
     {restoredUser(2, false), restoredUser(3, true)},
     false,
     "A2 B3 C4 E6 +5",
     {{}, {1}}},
    {"an interrupted undo leaves the trailing bytes to the undo that finishes",
     true,
     "A2 E6",
     {restoredUser(4, true)},
     true,
     "A2 C4 E6",
     {{2}}},
    {"nothing to put back: the index is not read",
     true,
     std::nullopt,
     {restoredUser(2, false)},
     true,
     std::nullopt,
     {{}}},
    {"a run that dropped nothing: the index is not read",
     false,
     std::nullopt,
     {restoredUser(3, true)},
     false,
     std::nullopt,
     {{}}},
};

TEST(UndoIndexTest, TheStepPutsBackTheEntriesOfTheWeededUsersRestored) {
  for (const StepRow& row : kStepRows) {
    SCOPED_TRACE(row.rule);
    JournalRun run;
    if (row.withDrops) run.index = dropsOf("A2 B3 C4 D5 E6 +5", {3, 4, 5});
    TempDir dir;
    ScopedChdir in(dir.path());
    if (row.now) writeBytes(dir / "users.idx", indexOf(*row.now));
    std::vector<RestoredUser> restored = row.restored;

    putBackIndex(posixEnv(), "users.idx", run, row.interrupted, restored);

    ASSERT_EQ(fileExists(dir / "users.idx"), row.expected.has_value());
    if (row.expected) {
      EXPECT_TRUE(sameBytes(readBytes(dir / "users.idx"), indexOf(*row.expected)));
    }
    EXPECT_FALSE(fileExists(dir / "users.tmp"));
    ASSERT_EQ(restored.size(), row.positions.size());
    for (size_t i = 0; i < restored.size(); ++i)
      EXPECT_EQ(restored[i].index, row.positions[i]) << restored[i].user;
  }
}

const CalendarDate kToday{2026, 3, 15};
constexpr char kLog[] = "logs/SYSOP.LOG";

// Users 2, 3 and 7 called lately, 4, 5 and 6 are weeded after 180 days; the
// index, written as indexOf() reads it, may hold entries of any number.
BoardTree writeOrderBoard(const std::string& root, const char* index) {
  BoardBuilder board;
  board.dataDirectory("data/").mailDirectory("mail/");
  board.userCount(6);
  board.lastRun(std::string("15040\r\n"));
  for (int16_t n = 2; n <= 7; ++n) {
    const int days = n >= 4 && n <= 6 ? 400 : 10;
    board.addUser(makeUser("USER" + std::to_string(n), storedDaysBefore(kToday, days)));
  }
  board.write(root);
  writeBytes(root + "/data/users.idx", indexOf(index));
  return boardTree(root, kLog);
}

const struct {
  const char* what;
  const char* index;
} kOrderRows[] = {
    {"users 0 4 1 5 2 3", "A0 B4 C1 D5 E2 F3"},
    {"users 0 4 5 1 2 3", "A0 B4 C5 D1 E2 F3"},
    {"equal entries of an anchor and of a weeded user, a partial entry",
     "A2 X4 B3 A2 Y5 A7 X4 Z6 +7"},
    {"weeded entries first and last, equal ones side by side", "X4 Y5 X4 A2 Z6 Z6 B3 Y6 +12"},
    {"every user twice, out of order", "B3 Z6 A2 X4 a2 Y5 b3 x4 A7 y5 z6 a7 +38"},
};

// harrowix 180 /Y, then harrowix-undo --yes: the board is as before, byte
// for byte; and so it is when the undo is interrupted after any of its
// changes (so after each user) and a second undo finishes it.
TEST(UndoIndexTest, AnIndexOfAnyOrderComesBackByteForByte) {
  for (const auto& row : kOrderRows) {
    SCOPED_TRACE(row.what);
    TempDir afterRun;
    const BoardTree before = writeOrderBoard(afterRun.path(), row.index);
    ASSERT_EQ(runInProcess(afterRun.path(), {"180", "/Y"}, kToday).status, 0);
    ASSERT_NE(readBytes(afterRun / "data/users.idx"), indexOf(row.index));
    {
      TempDir dir;
      copyTree(afterRun.path(), dir.path());
      const InProcessResult undo = runUndoInProcess(dir.path(), {"--yes"}, kToday);
      EXPECT_EQ(undo.status, 0) << undo.out << undo.err;
      EXPECT_EQ(boardDifferences(boardTree(dir.path(), kLog), before), std::vector<std::string>());
    }
    int interrupted = 0, whole = 0;
    for (int k = 1;; ++k) {
      SCOPED_TRACE("interrupted after change " + std::to_string(k));
      TempDir dir;
      copyTree(afterRun.path(), dir.path());
      const CutOutcome first = runWithInterrupt(dir.path(), undoOn(kToday), k);
      if (first.changes() < k) break;  // the undo ended before its k-th change
      // Up to its index and count the undo ends at its next safe point; its
      // last steps begin with Harrowix.DAT (written through Harrowix.NEW),
      // and then it ends whole.
      bool lastSteps = false;
      for (const FileOp& op : first.operations) {
        const std::string& path = op.path;
        const bool lastRunFile =
            path.size() >= 12 && (path.compare(path.size() - 12, 12, "Harrowix.DAT") == 0 ||
                                  path.compare(path.size() - 12, 12, "Harrowix.NEW") == 0);
        lastSteps = lastSteps || (op.change > 0 && op.change <= k && lastRunFile);
      }
      if (lastSteps) {
        ASSERT_EQ(first.status, 0) << first.out << first.err;
        ++whole;
      } else {
        ++interrupted;
        ASSERT_EQ(first.status, 1) << first.out << first.err;
        ASSERT_NE(first.out.find("Interrupted!"), std::string::npos) << first.out << first.err;
        const InProcessResult second = runUndoInProcess(dir.path(), {"--yes"}, kToday);
        EXPECT_EQ(second.status, 0) << second.out << second.err;
      }
      EXPECT_EQ(boardDifferences(boardTree(dir.path(), kLog), before), std::vector<std::string>());
    }
    // After each of the three users at least, and after the last steps.
    EXPECT_GE(interrupted, 3);
    EXPECT_GT(whole, 0);
  }
}

// Every prefix of the run, and of its undo, on a board whose index holds
// entries after an entry of user 0, equal entries and a partial last entry:
// the undo (a second one after a cut undo) puts the index back byte for
// byte. A cut before the run's journal holds anything leaves nothing to
// undo; the check expects just that there.
TEST(UndoIndexTest, EveryCutOfTheRunOrOfItsUndoIsUndoneByteForByte) {
  TempDir start;
  writeOrderBoard(start.path(), "A0 X4 B3 Z6 A2 A2 X4 C1 Y5 b3 A7 y5 z6 +38");
  ProgramRun run;
  run.args = {"180", "/Y"};
  run.date = kToday;

  const CutCheckResult runCuts = checkUndoAfterEveryCut(start.path(), run, kLog);
  const CutCheckResult undoCuts = checkUndoAfterEveryUndoCut(start.path(), run, kLog);

  EXPECT_GT(runCuts.cuts, 10);
  EXPECT_EQ(describe(runCuts), "");
  EXPECT_GT(undoCuts.cuts, 10);
  EXPECT_EQ(describe(undoCuts), "");
}

}  // namespace
}  // namespace harrowix::testkit
