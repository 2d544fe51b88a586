/*
 * Builds one fixed board and a set of named edits to its files, and finds the point in a program's
 * run at which to cut it. Each edit is a function that takes a board's root directory, reads the
 * file as it stands there, alters it and writes it back, so edits can follow one another. Bytes
 * for new or replaced records come from a second board built in memory by the same function. The
 * cut points are predicates over the operations done so far, and cutAt tries later and later cuts
 * until one holds.
 */
#include "support/bbs_changes.h"

#include <gtest/gtest.h>

#include "bbsfiles/layouts.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace harrowix::testkit {

namespace {

// Used as an exclusive bound: users 2 to 9 are built, and 10 is the number the next added user
// gets.
constexpr int16_t kUsers = 10;  // records 0 to 9

const std::map<int16_t, int> kDaysAgo = {{2, 10},  {3, 400}, {4, 500}, {5, 600},
                                         {6, 300}, {7, 700}, {8, 5},   {9, 1000}};
// Indexed by user number, so it must hold kUsers names; a user past the end is called NEW instead.
const char* const kNames[] = {"",     "",     "ALICE", "BOB",  "CAROL",
                              "DAVE", "ERIN", "FRANK", "GINA", "HUGO"};

// The board with users up to `users` (their days from `daysAgo`), mail and
// messages as orderBoard has them, and each change's additions.
BoardBuilder boardOf(const CalendarDate& today, const std::map<int16_t, int>& daysAgo,
                     int16_t users, const std::map<int16_t, std::string>& names = {}) {
  // A user's days come from daysAgo first, then kDaysAgo, then 1, so a caller names only the users
  // that differ.
  BoardBuilder board;
  // The edits below spell out data/ and mail/ in their paths, so these directories must stay in
  // step with them.
  board.dataDirectory("data/").mailDirectory("mail/").userCount(10);
  board.lastRun(std::string("15040\r\n"));
  for (int16_t u = 2; u < users; ++u) {
    const auto days = daysAgo.count(u) ? daysAgo.at(u) : (kDaysAgo.count(u) ? kDaysAgo.at(u) : 1);
    const auto name = names.count(u) ? names.at(u) : std::string(u < kUsers ? kNames[u] : "NEW");
    board.addUser(makeUser(name, storedDaysBefore(today, days), u == 5, u == 7));
  }
  const std::pair<int16_t, int16_t> mail[] = {{2, 3}, {3, 4}, {4, 2}, {5, 6}, {6, 9},
                                              {3, 3}, {8, 9}, {4, 6}, {9, 4}, {2, 8}};
  for (const auto& [from, to] : mail)
    board.addMail({from, to});
  for (const int16_t u : {3, -1, 4, 6, 9, 2, 6})
    board.addShortMessage({u, "for " + std::to_string(u)});
  board.indexAllUsers();
  return board;
}

// The bytes must hold at least size bytes. Callers pass one record size to get the record added
// last.
Bytes tail(const Bytes& bytes, size_t size) {
  return Bytes(bytes.end() - static_cast<std::ptrdiff_t>(size), bytes.end());
}

void append(const std::string& path, const Bytes& more) {
  Bytes bytes = readBytes(path);
  bytes.insert(bytes.end(), more.begin(), more.end());
  writeBytes(path, bytes);
}

void raiseCount(const std::string& root) {
  Bytes config = readBytes(root + "/Vellomar.dat");
  setUserCount(config, static_cast<int16_t>(userCountOf(config) + 1));
  writeBytes(root + "/Vellomar.dat", config);
}

// The argument users is a whole user file, not one record: the same offset is used in both files,
// and both must reach past that record. The file keeps its length.
void putUserRecord(const std::string& root, int16_t user, const Bytes& users) {
  Bytes bytes = readBytes(root + "/data/users.dat");
  std::copy(users.begin() + static_cast<std::ptrdiff_t>(userOffset(user)),
            users.begin() + static_cast<std::ptrdiff_t>(userOffset(user) + user::kRecordSize),
            bytes.begin() + static_cast<std::ptrdiff_t>(userOffset(user)));
  writeBytes(root + "/data/users.dat", bytes);
}

// Operations with no positive change are left out of the count.
int countOf(const std::vector<FileOp>& ops, const std::function<bool(const FileOp&)>& is) {
  int n = 0;
  for (const FileOp& op : ops) {
    if (op.change > 0 && is(op)) ++n;
  }
  return n;
}

}  // namespace

BoardBuilder orderBoard(const CalendarDate& today, const std::map<int16_t, int>& daysAgo) {
  return boardOf(today, daysAgo, kUsers);
}

BbsChange markMail(size_t record) {
  return {"mail header " + std::to_string(record) + " marked", [record](const std::string& root) {
            Bytes mail = readBytes(root + "/mail/email.hdr");
            setMailMarked(mail, record);
            writeBytes(root + "/mail/email.hdr", mail);
          }};
}

BbsChange emptyMessage(size_t record) {
  return {"short message " + std::to_string(record) + " emptied",
          [record](const std::string& root) {
            Bytes messages = readBytes(root + "/data/shortmsg.dat");
            clearShortMessage(messages, record);
            writeBytes(root + "/data/shortmsg.dat", messages);
          }};
}

BbsChange callIn(const CalendarDate& today, int16_t user) {
  return {"user " + std::to_string(user) + " called in", [today, user](const std::string& root) {
            putUserRecord(root, user, boardOf(today, {{user, 0}}, kUsers).userBytes());
          }};
}

// The slot's old record is overwritten in place, while its index entry is appended and the user
// count goes up by one.
BbsChange reuseSlot(const CalendarDate& today, int16_t user) {
  return {"slot " + std::to_string(user) + " reused", [today, user](const std::string& root) {
            BoardBuilder board = boardOf(today, {{user, 0}}, kUsers, {{user, "ZOE"}});
            putUserRecord(root, user, board.userBytes());
            board.addIndexEntry(user);
            append(root + "/data/users.idx", tail(board.indexBytes(), userindex::kRecordSize));
            raiseCount(root);
          }};
}

BbsChange addUser(const CalendarDate& today) {
  return {"a user added", [today](const std::string& root) {
            // The bound kUsers + 1 makes user 10 the last record, so the tails are that user's; a
            // count of 10 becomes 11.
            const BoardBuilder board = boardOf(today, {{kUsers, 0}}, kUsers + 1);
            append(root + "/data/users.dat", tail(board.userBytes(), user::kRecordSize));
            append(root + "/data/users.idx", tail(board.indexBytes(), userindex::kRecordSize));
            raiseCount(root);
          }};
}

BbsChange addMail(int16_t from, int16_t to) {
  return {"mail added", [from, to](const std::string& root) {
            // The date goes only into user records, so any date gives the same mail header.
            BoardBuilder board = boardOf(CalendarDate{2026, 3, 15}, {}, kUsers);
            board.addMail({from, to});
            append(root + "/mail/email.hdr", tail(board.mailBytes(), mail::kRecordSize));
          }};
}

CutPoint afterJournalRecord(int type, int nth) {
  return [type, nth](const std::vector<FileOp>& ops) {
    const auto is = [type](const FileOp& op) {
      return op.kind == FileOpKind::kWrite && op.firstByte == type &&
             op.path.find("Harrowix.UND") != std::string::npos;
    };
    // The last operation must itself match. Otherwise the count would still equal nth after later,
    // unrelated operations, and the cut would no longer be right behind the record. The list must
    // not be empty.
    return is(ops.back()) && countOf(ops, is) == nth;
  };
}

CutPoint afterWriteTo(const std::string& name, int nth) {
  return [name, nth](const std::vector<FileOp>& ops) {
    const auto is = [&name](const FileOp& op) {
      // The name is matched as the end of the path; the size test comes first because the
      // subtraction would wrap around for a shorter path.
      return op.kind == FileOpKind::kWrite && op.path.size() >= name.size() &&
             op.path.compare(op.path.size() - name.size(), name.size(), name) == 0;
    };
    return is(ops.back()) && countOf(ops, is) == nth;
  };
}

// Leaves in dir the board as the cut run left it, and returns true. On false, dir has not been
// written to.
bool cutAt(const std::string& start, const std::string& dir, const ProgramRun& run,
           const CutPoint& at) {
  for (int k = 1; k < 1000; ++k) {
    // Every try starts from a fresh copy, so nothing of an earlier cut run carries over.
    TempDir attempt;
    copyTree(start, attempt.path());
    const CutOutcome cut = runWithCut(attempt.path(), run, k);
    // A run that was not cut at k has ended before it, so a larger k cannot help.
    if (!cut.cut()) return false;
    std::vector<FileOp> ops;
    for (const FileOp& op : cut.operations) {
      if (op.change > 0) ops.push_back(op);
    }
    // The empty check guards the predicates, which read the last operation.
    if (!ops.empty() && at(ops)) {
      copyTree(attempt.path(), dir);
      return true;
    }
  }
  return false;
}

}  // namespace harrowix::testkit
