// The board the BBS goes on changing while a run weeds it: one change of
// the BBS right after each of the run's file changes in turn, the run going
// on. The run must leave what the change and one complete run leave
// together, the change taken as made before whatever of the run it touches
// that the run had not yet done, and after the rest; the undo then leaves
// the board as before the run with the change.
#include "support/living_board.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bbsfiles/layouts.h"
#include "bbsfiles/mail_cleanup.h"
#include "support/bbs_changes.h"
#include "support/cut_checks.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace harrowix::testkit {
namespace {

const CalendarDate kToday{2026, 3, 15};
constexpr char kLog[] = "logs/SYSOP.LOG";

// A change of `path` of the same size with its times put back to the
// nanosecond, as a file system of coarse times may show it.
void keepingTimes(const std::string& path, const std::function<void(Bytes&)>& change) {
  struct stat held;
  if (::stat(path.c_str(), &held) != 0) return;
  Bytes bytes = readBytes(path);
  change(bytes);
  writeBytes(path, bytes);
  const timespec times[2] = {held.st_atim, held.st_mtim};
  ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

size_t mailStatus(size_t record) {
  return mailOffset(record) + mail::kStatus;
}

// Header `record` rewritten for users 5 and 8, its times kept.
BbsChange headerRewritten(size_t record) {
  return {"header rewritten", [record](const std::string& root) {
            keepingTimes(root + "/mail/email.hdr", [record](Bytes& b) {
              b[mailOffset(record) + mail::kPartyUserA] = 5;
              b[mailOffset(record) + mail::kPartyUserB] = 8;
            });
          }};
}

// The BBS sets status bit `bit` of header `record`, its times kept.
BbsChange statusBitSet(size_t record, uint8_t bit) {
  return {"status bit set", [record, bit](const std::string& root) {
            keepingTimes(root + "/mail/email.hdr",
                         [record, bit](Bytes& b) { b[mailStatus(record)] |= bit; });
          }};
}

// email.hdr packed: a new file of the headers without their deletion mark
// renamed over it.
BbsChange packed() {
  return {"email.hdr packed", [](const std::string& root) {
            const std::string path = root + "/mail/email.hdr";
            const Bytes old = readBytes(path);
            Bytes kept;
            for (size_t at = 0; at + mail::kRecordSize <= old.size(); at += mail::kRecordSize) {
              if ((old[at + mail::kStatus] & mail::kDeletedBit) == 0)
                kept.insert(kept.end(), old.begin() + static_cast<std::ptrdiff_t>(at),
                            old.begin() + static_cast<std::ptrdiff_t>(at + mail::kRecordSize));
            }
            writeBytes(path + ".new", kept);
            std::rename((path + ".new").c_str(), path.c_str());
          }};
}

BoardTree treeWith(const std::string& board, const BbsChange& change, bool runFirst,
                   const ProgramRun& run) {
  TempDir copy;
  copyTree(board, copy.path());
  const auto runWhole = [&] { EXPECT_EQ(runEditedAt(copy.path(), run, 0, {}).result.status, 0); };
  if (runFirst) runWhole();
  change.apply(copy.path());
  if (!runFirst) runWhole();
  return boardTree(copy.path(), kLog);
}

std::string joined(const std::vector<std::string>& parts) {
  std::string text;
  for (const std::string& part : parts)
    text += (text.empty() ? "" : "; ") + part;
  return text;
}

// What of the run the change touches: the change of the run after which
// the change comes after it (0: the run leaves the same either way); and
// what the undo leaves when the change came after it (nullopt: not
// checked, the record is the BBS's now).
struct Touch {
  std::function<int(const std::vector<FileOp>& ops)> doneAt;
  bool undoAsBeforeAfterIt = false;
};

Touch writeOf(const std::string& name, size_t offset, bool undoAsBeforeAfterIt = false) {
  return {[name, offset](const std::vector<FileOp>& ops) {
            return changeWriting(ops, name, static_cast<int64_t>(offset));
          },
          undoAsBeforeAfterIt};
}

TEST(LivingBoardTest, OneChangeOfTheBbsAfterEachChangeOfTheRun) {
  TempDir start;
  orderBoard(kToday).write(start.path());
  const ProgramRun run{Program::kHarrowix, {"180"}, kToday, ""};
  const ProgramRun undo = undoOn(kToday);
  // A status bit header 1 does not have set, other than the deletion mark.
  const uint8_t status = readBytes(start / "mail/email.hdr")[mailStatus(1)];
  uint8_t bit = 0x02;
  while (bit != 0 && (status & bit) != 0)
    bit = static_cast<uint8_t>(bit << 1);
  ASSERT_NE(bit, 0);
  struct Case {
    BbsChange change;
    Touch touch;
  };
  // BOB #3, CAROL #4, ERIN #6 and HUGO #9 are weeded; header 1 is (3,4),
  // 6 (8,9), 7 (4,6).
  const Case cases[] = {
      {callIn(kToday, 3), writeOf("users.dat", userOffset(3) + user::kStatusFlags)},
      {markMail(6), writeOf("email.hdr", mailStatus(6), true)},
      {headerRewritten(7), writeOf("email.hdr", mailStatus(7))},
      {statusBitSet(1, bit), {}},
      {addUser(kToday), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change.what);
    const BoardTree before = treeWith(start.path(), c.change, false, run);
    const BoardTree after = treeWith(start.path(), c.change, true, run);
    const BoardTree undoneBefore = [&] {
      TempDir copy;
      copyTree(start.path(), copy.path());
      c.change.apply(copy.path());
      return boardTree(copy.path(), kLog);
    }();
    const BoardTree asBefore = boardTree(start.path(), kLog);
    std::vector<std::string> failures;
    const int runs = everyPointEdited(
        start.path(), run, c.change.apply, [&](const std::string& board, const LivingRun& living) {
          const int doneAt = c.touch.doneAt ? c.touch.doneAt(living.operations) : 0;
          const bool changeFirst = doneAt == 0 || living.k < doneAt;
          std::vector<std::string> problems =
              boardDifferences(boardTree(board, kLog), changeFirst ? before : after);
          if (living.result.status != 0)
            problems.push_back("run exit " + std::to_string(living.result.status));
          const LivingRun undone = runEditedAt(board, undo, 0, {});
          std::optional<BoardTree> undoLeaves;
          if (changeFirst) undoLeaves = undoneBefore;
          if (!changeFirst && c.touch.undoAsBeforeAfterIt) undoLeaves = asBefore;
          if (undoLeaves) {
            for (const std::string& d : boardDifferences(boardTree(board, kLog), *undoLeaves))
              problems.push_back("undo: " + d);
            if (undone.result.status != 0)
              problems.push_back("undo exit " + std::to_string(undone.result.status) + " [" +
                                 undone.result.err + "]");
          }
          if (!problems.empty())
            failures.push_back("after change " + std::to_string(living.k) + ": " +
                               joined(problems));
        });
    EXPECT_GT(runs, 10);
    EXPECT_EQ(joined(failures), "");
  }
}

// The undo after a candidate called in while the run weeded him neither
// names him nor calls him changed: the run took back what it had changed.
TEST(LivingBoardTest, ACandidateWhoCalledInIsTakenBackAndTheUndoLeavesHim) {
  TempDir start;
  orderBoard(kToday).write(start.path());
  const ProgramRun run{Program::kHarrowix, {"180"}, kToday, ""};
  const BbsChange calls = callIn(kToday, 3);
  int takenBack = 0;
  everyPointEdited(start.path(), run, calls.apply,
                   [&](const std::string& board, const LivingRun& living) {
                     if (living.result.err.find("BOB #3 changed while the run weeded the user") ==
                         std::string::npos)
                       return;
                     ++takenBack;
                     const LivingRun undone = runEditedAt(board, undoOn(kToday), 0, {});
                     EXPECT_EQ(undone.result.status, 0) << living.k << ": " << undone.result.err;
                     EXPECT_EQ(undone.result.out.find("BOB"), std::string::npos) << living.k;
                     EXPECT_EQ(undone.result.err.find("BOB"), std::string::npos) << living.k;
                   });
  EXPECT_GT(takenBack, 0);
}

// email.hdr packed at each point: every header of a weeded user in the
// packed file is marked, and the headers of the others are the board's.
TEST(LivingBoardTest, AMailFilePackedAtEachPointHasEveryWeededUsersHeaderMarked) {
  TempDir start;
  orderBoard(kToday).write(start.path());
  const ProgramRun run{Program::kHarrowix, {"180"}, kToday, ""};
  const std::vector<int16_t> weeded = {3, 4, 6, 9};
  const auto weededOne = [&](const uint8_t* header) {
    for (const int16_t u : weeded) {
      if (mailHeaderUsers(header).contains(u)) return true;
    }
    return false;
  };
  Bytes others;  // the headers naming no weeded user, as the board has them
  const Bytes startMail = readBytes(start / "mail/email.hdr");
  for (size_t at = 0; at < startMail.size(); at += mail::kRecordSize) {
    if (!weededOne(&startMail[at]))
      others.insert(others.end(), startMail.begin() + static_cast<std::ptrdiff_t>(at),
                    startMail.begin() + static_cast<std::ptrdiff_t>(at + mail::kRecordSize));
  }
  const int runs = everyPointEdited(
      start.path(), run, packed().apply, [&](const std::string& board, const LivingRun& living) {
        SCOPED_TRACE(living.k);
        EXPECT_EQ(living.result.status, 0) << living.result.err;
        const Bytes mailNow = readBytes(board + "/mail/email.hdr");
        Bytes unweeded;
        for (size_t at = 0; at < mailNow.size(); at += mail::kRecordSize) {
          if (weededOne(&mailNow[at]))
            EXPECT_NE(mailNow[at + mail::kStatus] & mail::kDeletedBit, 0) << "header at " << at;
          else
            unweeded.insert(unweeded.end(), mailNow.begin() + static_cast<std::ptrdiff_t>(at),
                            mailNow.begin() + static_cast<std::ptrdiff_t>(at + mail::kRecordSize));
        }
        EXPECT_EQ(unweeded, others);
      });
  EXPECT_GT(runs, 10);
}

}  // namespace
}  // namespace harrowix::testkit
