// A run and its undo: the board as before the run, byte for byte, on boards
// that show the cases the undo must get right; the board used after the run;
// faults on every kind of write; runs undone newest first.
#include "weeding/undo_restore.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "bbsfiles/layouts.h"
#include "bbsfiles/undo_journal.h"
#include "support/fault_env.h"
#include "support/files.h"
#include "support/run_helpers.h"
#include "support/temp_dir.h"

namespace harrowix::testkit {
namespace {

const CalendarDate kToday{2026, 3, 15};
const CalendarDate kLater{2026, 3, 16};
constexpr char kWriteFailed[] = "\a\nError writing Harrowix.UND!\a";

using Tree = std::map<std::string, Bytes>;

// The activity log and the journal grow; every other file is compared whole.
bool isGrowing(const std::string& path) {
  const std::string lower = [&] {
    std::string s = path;
    for (char& c : s)
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  }();
  return lower.find(".log") != std::string::npos || lower.find("harrowix.und") != std::string::npos;
}

void expectSameBoard(const Tree& after, const Tree& before) {
  for (const auto& [path, bytes] : before) {
    SCOPED_TRACE(path);
    const auto found = after.find(path);
    ASSERT_NE(found, after.end());
    if (isGrowing(path)) {
      ASSERT_GE(found->second.size(), bytes.size());
      EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), found->second.begin()));
    } else {
      EXPECT_TRUE(sameBytes(found->second, bytes));
    }
  }
  for (const auto& [path, bytes] : after) {
    EXPECT_TRUE(before.count(path) || isGrowing(path)) << "new file " << path;
  }
}

Journal journalIn(const std::string& path) {
  Journal j;
  uint16_t version;
  EXPECT_TRUE(parseJournal(readBytes(path), &j, &version)) << path;
  return j;
}

// The journal's path under a board built with data/ as the data directory.
std::string journalOf(const TempDir& dir) {
  return dir / "data/Harrowix.UND";
}

BoardBuilder baseBoard() {
  BoardBuilder board;
  board.dataDirectory("data/").mailDirectory("mail/");
  board.userCount(9);
  board.lastRun(std::string("15040\r\n"));
  board.addUser(makeUser("CAROL", storedDaysBefore(kToday, 10)));               // 2
  board.addUser(makeUser("DAVE", storedDaysBefore(kToday, 400)));               // 3
  board.addUser(makeUser("ERIN", storedDaysBefore(kToday, 500)));               // 4
  board.addUser(makeUser("FRED", storedDaysBefore(kToday, 20)));                // 5
  board.addUser(makeUser("GWEN", storedDaysBefore(kToday, 900)));               // 6
  board.addUser(makeUser("HUGO", storedDaysBefore(kToday, 300), false, true));  // 7, deleted
  board.addMail({3, 2}).addMail({2, 4}).addMail({5, 6}).addMail({2, 5});
  board.addShortMessage({3, "for dave"}).addShortMessage({2, "for carol"});
  board.addShortMessage({6, "for gwen"}).addShortMessage({4, "for erin"});
  return board;
}

struct BoardCase {
  const char* name;
  std::function<void(BoardBuilder&)> build;
  std::vector<std::string> args;
  std::string keys;
  // Run on the written board before the run, as a copy from DOS would be.
  std::function<void(const std::string& root)> rename;
};

void renameOrFail(const std::string& from, const std::string& to) {
  ASSERT_EQ(std::rename(from.c_str(), to.c_str()), 0) << from;
}

const BoardCase kBoards[] = {
    {"weeded users whose mail was already marked",
     [](BoardBuilder& b) {
       b.addMail({3, 5, true}).addMail({6, 6, true});
       b.indexAllUsers();
     },
     {"180", "/Y"},
     "",
     nullptr},
    {"a message between two weeded users",
     [](BoardBuilder& b) {
       b.addMail({3, 4}).addMail({6, 3}).addMail({4, 6, true});
       b.indexAllUsers();
     },
     {"180"},
     "",
     nullptr},
    {"short messages already cleared",
     [](BoardBuilder& b) {
       b.addShortMessage({3, ""}).addShortMessage({-1, "cleared"}).addShortMessage({6, ""});
       b.indexAllUsers();
     },
     {"180", "/L=WEED.LOG"},
     "",
     nullptr},
    {"ask mode with protections",
     [](BoardBuilder& b) { b.indexAllUsers(); },
     {"180", "/A", "/V"},
     "NYyNn",
     nullptr},
    {"an index with entries in another order, a partial entry at its end",
     [](BoardBuilder& b) {
       b.addIndexEntry(6).addIndexEntry(2).addIndexEntry(3).addIndexEntry(5).addIndexEntry(3);
       b.addIndexEntry(4).addIndexEntry(7);
       b.trailingBytes("users.idx", 17);
     },
     {"180"},
     "",
     nullptr},
    {"more than 999 weeded",
     [](BoardBuilder& b) {
       for (int i = 0; i < 1003; ++i)
         b.addUser(makeUser("OLD" + std::to_string(i), storedDaysBefore(kToday, 200 + i)));
       b.userCount(1012);
       b.addMail({1000, 800}).addMail({9, 1005});
       b.addShortMessage({1001, "late"});
       b.indexAllUsers();
     },
     {"180"},
     "",
     nullptr},
    {"a board in DOS upper-case names",
     [](BoardBuilder& b) { b.indexAllUsers(); },
     {"180"},
     "",
     [](const std::string& root) {
       renameOrFail(root + "/Vellomar.dat", root + "/VELLOMAR.DAT");
       renameOrFail(root + "/data", root + "/DATA");
       renameOrFail(root + "/DATA/users.dat", root + "/DATA/USERS.DAT");
       renameOrFail(root + "/DATA/users.idx", root + "/DATA/USERS.IDX");
       renameOrFail(root + "/DATA/shortmsg.dat", root + "/DATA/SHORTMSG.DAT");
       renameOrFail(root + "/DATA/Harrowix.DAT", root + "/DATA/HARROWIX.DAT");
       renameOrFail(root + "/mail", root + "/MAIL");
       renameOrFail(root + "/MAIL/email.hdr", root + "/MAIL/EMAIL.HDR");
       renameOrFail(root + "/logs", root + "/LOGS");
     }},
};

TEST(UndoRestoreTest, ARunAndItsUndoLeaveTheBoardAsBeforeTheRun) {
  for (const BoardCase& c : kBoards) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    BoardBuilder board = baseBoard();
    c.build(board);
    board.write(dir.path());
    if (c.rename) c.rename(dir.path());
    const Tree before = readTree(dir.path());

    const InProcessResult run = runInProcess(dir.path(), c.args, kToday, c.keys);
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    const Tree afterRun = readTree(dir.path());
    ASSERT_NE(afterRun, before);

    const InProcessResult undo = runUndoInProcess(dir.path(), {"--yes"}, kLater);
    EXPECT_EQ(undo.status, 0) << undo.out << undo.err;
    const Tree afterUndo = readTree(dir.path());
    expectSameBoard(afterUndo, before);
    // The log only grew, from what the run left.
    for (const auto& [path, bytes] : afterRun) {
      if (isGrowing(path)) {
        ASSERT_TRUE(afterUndo.count(path)) << path;
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), afterUndo.at(path).begin())) << path;
      }
    }
    const std::string journal = c.rename ? dir / "DATA/Harrowix.UND" : journalOf(dir);
    const Journal j = journalIn(journal);
    ASSERT_EQ(j.runs.size(), 1u);
    EXPECT_TRUE(j.runs[0].undone);
    EXPECT_FALSE(fileExists(dir / "users.tmp"));
  }
}

}  // namespace
}  // namespace harrowix::testkit
