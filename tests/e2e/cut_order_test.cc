// A run cut short, then the board changed by the BBS, then the next run or
// an undo: both go by the journal's order of the users (done, the one in
// progress, the untouched rest), never by bytes the BBS may have set itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "base/coding.h"
#include "bbsfiles/journal_format.h"
#include "bbsfiles/layouts.h"
#include "bbsfiles/undo_journal.h"
#include "support/bbs_changes.h"
#include "support/cut_run.h"
#include "support/fault_env.h"
#include "support/files.h"
#include "support/run_helpers.h"
#include "support/temp_dir.h"

namespace harrowix::testkit {
namespace {

const CalendarDate kToday{2026, 3, 15};
const DateText kTodayText = "3/15/126";
constexpr int16_t kBob = 3, kCarol = 4, kErin = 6, kHugo = 9;

const ProgramRun kRun{Program::kHarrowix, {"180", "/Y"}, kToday, ""};

bool deleted(const std::string& root, int16_t user) {
  return (readBytes(root + "/data/users.dat")[userOffset(user) + user::kStatusFlags] &
          user::kDeletedBit) != 0;
}

bool marked(const std::string& root, size_t header) {
  return (readBytes(root + "/mail/email.hdr")[mailOffset(header) + mail::kStatus] &
          mail::kDeletedBit) != 0;
}

Bytes messageOf(const std::string& root, size_t record) {
  const Bytes all = readBytes(root + "/data/shortmsg.dat");
  const auto at = all.begin() + static_cast<std::ptrdiff_t>(shortMessageOffset(record));
  return Bytes(at, at + shortmsg::kRecordSize);
}

std::vector<int16_t> indexUsers(const std::string& root) {
  const Bytes index = readBytes(root + "/data/users.idx");
  std::vector<int16_t> users;
  for (size_t at = 0; at + userindex::kRecordSize <= index.size(); at += userindex::kRecordSize)
    users.push_back(decodeInt16(&index[at + userindex::kUserNumber]));
  return users;
}

int16_t countIn(const std::string& root) {
  return userCountOf(readBytes(root + "/Vellomar.dat"));
}

std::string logOf(const std::string& root) {
  return fileExists(root + "/logs/SYSOP.LOG") ? readText(root + "/logs/SYSOP.LOG") : "";
}

CutOutcome runOn(const std::string& root, const ProgramRun& run) {
  return runWithCut(root, run, 0);
}

// The board of orderBoard, cut at `at` in `dir`.
void cutOrderBoard(const TempDir& dir, const CutPoint& at, const ProgramRun& run = kRun) {
  TempDir start;
  orderBoard(kToday).write(start.path());
  ASSERT_TRUE(cutAt(start.path(), dir.path(), run, at));
}

// Killed right after the look journalled the users it will weed, nothing
// changed yet; then the BBS marks a mail header or empties a short message
// of HUGO's. Nobody the next run does not weed itself is weeded, and the
// undo names nobody.
TEST(CutOrderTest, UsersTheCutRunNeverTouchedAreLeftToTheNextRun) {
  const BbsChange changes[] = {markMail(6), emptyMessage(4)};
  const ProgramRun nextRuns[] = {
      {Program::kHarrowix, {"180", "/A", "/Y"}, kToday, "nnnnnnnn"},
      {Program::kHarrowix, {"2000", "/Y"}, kToday, ""},
  };
  for (const BbsChange& change : changes) {
    for (const ProgramRun& next : nextRuns) {
      SCOPED_TRACE(change.what + ", then harrowix " + next.args[0]);
      TempDir dir;
      cutOrderBoard(dir, afterJournalRecord(kUserRecord));
      change.apply(dir.path());
      const CutOutcome second = runOn(dir.path(), next);
      EXPECT_EQ(second.status, 0) << second.out << second.err;
      EXPECT_EQ(second.err, "");
      EXPECT_NE(second.out.find("No users WEEDED!"), std::string::npos) << second.out;
      EXPECT_FALSE(deleted(dir.path(), kHugo));
      EXPECT_EQ(indexUsers(dir.path()), (std::vector<int16_t>{2, 3, 4, 5, 6, 7, 8, 9}));
      EXPECT_EQ(countIn(dir.path()), 10);
      EXPECT_EQ(logOf(dir.path()).find("WAXED"), std::string::npos) << logOf(dir.path());
    }
    SCOPED_TRACE(change.what + ", then harrowix-undo");
    TempDir dir;
    cutOrderBoard(dir, afterJournalRecord(kUserRecord));
    change.apply(dir.path());
    const Bytes mail = readBytes(dir / "mail/email.hdr");
    const Bytes messages = readBytes(dir / "data/shortmsg.dat");
    const CutOutcome undo = runOn(dir.path(), {Program::kUndo, {"--yes"}, kToday, ""});
    EXPECT_EQ(undo.status, 0) << undo.out << undo.err;
    EXPECT_EQ(undo.out.find("HUGO"), std::string::npos) << undo.out;
    EXPECT_EQ(readBytes(dir / "mail/email.hdr"), mail);
    EXPECT_EQ(readBytes(dir / "data/shortmsg.dat"), messages);
    EXPECT_EQ(logOf(dir.path()).find("RESTORED!  (run"), std::string::npos) << logOf(dir.path());
  }
}

// Killed part way through CAROL's mail, then email.hdr moved away: the undo
// puts back BOB and CAROL and never names ERIN or HUGO, whom the run never
// reached.
TEST(CutOrderTest, TheUndoNamesOnlyTheUsersTheRunReached) {
  TempDir dir;
  cutOrderBoard(dir, [](const std::vector<FileOp>& ops) {
    if (ops.back().path.find("email.hdr") == std::string::npos) return false;
    int begun = 0;
    for (const FileOp& op : ops)
      begun +=
          op.path.find("Harrowix.UND") != std::string::npos && op.firstByte == kUserBegunRecord;
    return begun == 2;
  });
  ASSERT_EQ(::rename((dir / "mail/email.hdr").c_str(), (dir / "mail/email.old").c_str()), 0);
  const CutOutcome undo = runOn(dir.path(), {Program::kUndo, {"--yes"}, kToday, ""});
  EXPECT_NE(undo.out.find("BOB"), std::string::npos) << undo.out;
  EXPECT_NE(undo.out.find("CAROL"), std::string::npos) << undo.out;
  EXPECT_EQ(undo.out.find("ERIN"), std::string::npos) << undo.out;
  EXPECT_EQ(undo.out.find("HUGO"), std::string::npos) << undo.out;
  const std::string log = logOf(dir.path());
  EXPECT_EQ(log.find("ERIN"), std::string::npos) << log;
  EXPECT_EQ(log.find("HUGO"), std::string::npos) << log;
  EXPECT_FALSE(deleted(dir.path(), kBob));
}

// A read error in shortmsg.dat stops the run after BOB's mail is marked;
// mail for BOB comes in before the next run, which finishes BOB whole: his
// short message emptied, the new mail marked, and both journalled as the
// cut run's, so that two undos give the board back.
TEST(CutOrderTest, TheUserInProgressIsFinishedWholeFoundAfresh) {
  TempDir dir;
  orderBoard(kToday).write(dir.path());
  const Bytes message = messageOf(dir.path(), 0);
  FaultEnv faults;
  faults.add({FaultOp::kRead, "shortmsg.dat", 1, 0, EIO, 0, true});
  const InProcessResult cut = runInProcess(dir.path(), {"180", "/Y"}, kToday, "", faults);
  ASSERT_EQ(cut.status, 1) << cut.out << cut.err;
  ASSERT_TRUE(marked(dir.path(), 0));
  ASSERT_FALSE(deleted(dir.path(), kBob));
  addMail(kBob, 8).apply(dir.path());

  const CutOutcome next = runOn(dir.path(), kRun);
  EXPECT_EQ(next.status, 0) << next.out << next.err;
  EXPECT_EQ(next.err,
            "harrowix: finished the run of 3/15/126 that was cut short: 1 user weeded, index and "
            "count brought in line\n");
  EXPECT_TRUE(deleted(dir.path(), kBob));
  EXPECT_TRUE(marked(dir.path(), 10));
  EXPECT_NE(messageOf(dir.path(), 0), message);
  EXPECT_EQ(countIn(dir.path()), 6);
  for (int undo = 0; undo < 2; ++undo) {
    const CutOutcome put = runOn(dir.path(), {Program::kUndo, {"--yes"}, kToday, ""});
    EXPECT_EQ(put.status, 0) << put.out << put.err;
  }
  EXPECT_FALSE(deleted(dir.path(), kBob));
  EXPECT_FALSE(marked(dir.path(), 10));
  EXPECT_FALSE(marked(dir.path(), 0));
  EXPECT_EQ(messageOf(dir.path(), 0), message);
  EXPECT_EQ(countIn(dir.path()), 10);
}

// Killed after BOB's log entry, before his record; then BOB calls in. The
// next run takes his weeding back (his mail and short message as before,
// the log says so) and weeds the others; the header BOB shares with CAROL
// stays marked, as CAROL is weeded.
TEST(CutOrderTest, AUserWhoCalledInSinceIsTakenBack) {
  TempDir dir;
  cutOrderBoard(dir, afterWriteTo("SYSOP.LOG"));
  ASSERT_TRUE(marked(dir.path(), 0));
  callIn(kToday, kBob).apply(dir.path());
  TempDir fresh;
  orderBoard(kToday).write(fresh.path());
  const Bytes message = messageOf(fresh.path(), 0);

  const CutOutcome next = runOn(dir.path(), kRun);
  EXPECT_EQ(next.status, 0) << next.out << next.err;
  EXPECT_NE(next.err.find("harrowix: BOB #3 changed since the run of 3/15/126 was cut short"),
            std::string::npos)
      << next.err;
  EXPECT_FALSE(deleted(dir.path(), kBob));
  EXPECT_FALSE(marked(dir.path(), 0));
  EXPECT_FALSE(marked(dir.path(), 5));
  EXPECT_TRUE(marked(dir.path(), 1));
  EXPECT_EQ(messageOf(dir.path(), 0), message);
  EXPECT_TRUE(deleted(dir.path(), kCarol) && deleted(dir.path(), kErin) &&
              deleted(dir.path(), kHugo));
  EXPECT_EQ(countIn(dir.path()), 7);
  EXPECT_NE(logOf(dir.path())
                .find("The weeding of \x03\x04"
                      "BOB #3\x03\x03 was \x03\x08TAKEN BACK"),
            std::string::npos)
      << logOf(dir.path());
  const std::vector<int16_t> index = indexUsers(dir.path());
  EXPECT_EQ(std::count(index.begin(), index.end(), kBob), 1);
}

// Where the board cannot tell what happened, the next run leaves it, says
// what and why, and ends with status 3 once its own work is done: a count
// that holds neither what the cut run found nor what it meant to write
// (a user added since), and the index entries of a weeded user whose slot
// a new user took.
TEST(CutOrderTest, WhatTheBoardCannotTellIsLeftAndSaid) {
  struct Case {
    const char* label;
    CutPoint at;
    BbsChange change;
    std::string line;
    int16_t count;
    size_t entriesOfBob;
  };
  const Case cases[] = {
      {"a user added after the count record", afterJournalRecord(kCountRecord), addUser(kToday),
       "harrowix: Vellomar.dat: the user count 11 stays as it is: it holds neither the 10 the run "
       "of 3/15/126 found nor the 6 it meant to write\n",
       11, 0},
      {"BOB's slot reused after his record 10", afterJournalRecord(kUserDoneRecord),
       reuseSlot(kToday, kBob),
       "harrowix: data/users.idx: the entries of user #3 stay as they are: the record changed "
       "since the run of 3/15/126 weeded the user, and an entry may be a new user's\n",
       7, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    cutOrderBoard(dir, c.at);
    c.change.apply(dir.path());
    const CutOutcome next = runOn(dir.path(), kRun);
    EXPECT_EQ(next.status, 3) << next.out << next.err;
    EXPECT_NE(next.err.find(c.line), std::string::npos) << next.err;
    EXPECT_EQ(next.err.find("index and count brought in line"), std::string::npos) << next.err;
    EXPECT_EQ(countIn(dir.path()), c.count);
    const std::vector<int16_t> index = indexUsers(dir.path());
    EXPECT_EQ(static_cast<size_t>(std::count(index.begin(), index.end(), kBob)), c.entriesOfBob);
    EXPECT_TRUE(deleted(dir.path(), kCarol) && deleted(dir.path(), kErin) &&
                deleted(dir.path(), kHugo));
  }
}

// A run stopped by a stop known before its first change (no users.idx) is
// ended in the journal: a run that weeds nobody then neither stops nor
// finishes anything, and its date guard writes Harrowix.DAT.
TEST(CutOrderTest, AStopBeforeTheFirstChangeIsNoRunCutShort) {
  TempDir dir;
  orderBoard(kToday).write(dir.path());
  ASSERT_EQ(std::remove((dir / "data/users.idx").c_str()), 0);
  const CutOutcome stopped = runOn(dir.path(), kRun);
  ASSERT_EQ(stopped.status, 1) << stopped.out << stopped.err;
  EXPECT_TRUE(readJournal(posixEnv(), dir / "data/Harrowix.UND").runs.back().ended);
  const CalendarDate later{2026, 3, 20};
  const CutOutcome nobody = runOn(dir.path(), {Program::kHarrowix, {"2000", "/Y"}, later, ""});
  EXPECT_EQ(nobody.status, 0) << nobody.out << nobody.err;
  EXPECT_EQ(nobody.err, "");
  EXPECT_EQ(readText(dir / "data/Harrowix.DAT"), std::to_string(dayNumberOfDate(later)));
}

// The entries the finishing run writes go to the cut run's log, in its
// format: a plain log named with /L.
TEST(CutOrderTest, TheFinishingWritesToTheCutRunsLog) {
  TempDir dir;
  const ProgramRun toOther{Program::kHarrowix, {"180", "/Y", "/L=OTHER.LOG"}, kToday, ""};
  cutOrderBoard(dir, afterWriteTo("email.hdr"), toOther);
  const CutOutcome next = runOn(dir.path(), kRun);
  EXPECT_EQ(next.status, 0) << next.out << next.err;
  EXPECT_NE(readText(dir / "logs/OTHER.LOG").find(plainWeededEntry("BOB", kBob, kTodayText, 400)),
            std::string::npos);
  EXPECT_EQ(logOf(dir.path()).find("BOB"), std::string::npos);
}

// A journal that lost its newest run (cut inside the index record of the
// run before it) while Harrowix.DAT holds the lost run's day is damaged:
// nothing is finished, nothing changed.
TEST(CutOrderTest, AJournalThatLostItsNewestRunIsDamaged) {
  TempDir dir;
  orderBoard(kToday).write(dir.path());
  ASSERT_EQ(runOn(dir.path(), {Program::kHarrowix, {"450", "/Y"}, kToday, ""}).status, 0);
  const int64_t second = static_cast<int64_t>(readBytes(dir / "data/Harrowix.UND").size());
  const CalendarDate later{2026, 3, 16};
  ASSERT_EQ(runOn(dir.path(), {Program::kHarrowix, {"180", "/Y"}, later, ""}).status, 0);
  // The first run's index record: the frame of type 3 before `second`.
  Bytes journal = readBytes(dir / "data/Harrowix.UND");
  size_t at = kJournalHeaderSize, index = 0;
  while (at < static_cast<size_t>(second)) {
    if (journal[at] == kIndexRecord) index = at;
    at += kFrameOverhead + (journal[at + 1] | journal[at + 2] << 8 | journal[at + 3] << 16 |
                            static_cast<size_t>(journal[at + 4]) << 24);
  }
  ASSERT_NE(index, 0u);
  journal.resize(index + 20);
  writeBytes(dir / "data/Harrowix.UND", journal);
  const std::map<std::string, Bytes> before = readTree(dir.path());
  const CutOutcome next = runOn(dir.path(), {Program::kHarrowix, {"180", "/Y"}, later, ""});
  EXPECT_EQ(next.status, 1);
  EXPECT_NE(next.out.find("Error reading Harrowix.UND!"), std::string::npos) << next.out;
  EXPECT_NE(next.err.find("runs are missing from the journal"), std::string::npos) << next.err;
  std::map<std::string, Bytes> after = readTree(dir.path());
  after.erase("logs/SYSOP.LOG");
  std::map<std::string, Bytes> expected = before;
  expected.erase("logs/SYSOP.LOG");
  EXPECT_TRUE(after == expected);
}

}  // namespace
}  // namespace harrowix::testkit
