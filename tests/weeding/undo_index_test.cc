// The index step of an undo: where each dropped entry goes back, one row per
// rule, and the step on a real index.
#include "weeding/undo_index.h"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "base/coding.h"
#include "bbsfiles/layouts.h"
#include "bbsfiles/user_index.h"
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

}  // namespace
}  // namespace harrowix::testkit
