/*
 * Exercises the undo journal on two levels: the record encoders with parseJournal on bytes in
 * memory, and JournalFile on real files in a temporary directory. One sample journal, holding a
 * run and its undo, is the base that tests parse whole, cut short or damage. The file tests go
 * through open, append and finish in that order, with open(true) ahead of run headers and
 * open(false) ahead of undo records. They then read the bytes back from disk, so the result does
 * not rest on what the JournalFile object remembers. Failures are injected by passing a FaultEnv
 * where posixEnv() would go.
 */
#include "bbsfiles/undo_journal.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "base/fatal_stop.h"
#include "support/fault_env.h"
#include "support/files.h"
#include "support/stops.h"
#include "support/temp_dir.h"

namespace harrowix {
namespace {

using testkit::Bytes;
using testkit::caughtStop;
using testkit::Fault;
using testkit::FaultEnv;
using testkit::FaultOp;
using testkit::fileExists;
using testkit::readBytes;
using testkit::stopsWith;
using testkit::TempDir;
using testkit::writeBytes;

// The two texts tell apart stops that can share one StopKind: a journal that cannot be created and
// one that cannot be opened for reading are both kOpen.
constexpr char kWriteFailed[] = "\a\nError writing Harrowix.UND!\a";
constexpr char kReadFailed[] = "\a\nError reading Harrowix.UND!\a";

// The day number moves with the serial, 15001 for run 1 and 15002 for run 2, so headers of
// different runs differ in more than the serial.
RunHeader header(uint32_t serial) {
  RunHeader h;
  h.serial = serial;
  h.dayNumber = static_cast<int16_t>(15000 + serial);
  h.threshold = 180;
  h.options = kOptionOverride | kOptionLogGiven;
  h.guardDays = 7;
  h.dateText = "3/15/126";
  h.logPath = "logs/WEED.LOG";
  h.lastRunContents = {'1', '5', '0', '0', '0', '\r', '\n'};
  return h;
}

// A user with every list filled. Mail record 70000 does not fit in 16 bits and message length 200
// does not fit in a signed byte, so a field encoded too narrowly shows up when read back.
UserChange weededUser(int16_t number) {
  UserChange c;
  c.user = number;
  c.digestBefore = 0x0123456789ABCDEFull;
  c.digestAfter = 0xFEDCBA9876543210ull;
  c.statusBitsSet = 0x02;
  c.mail = {{7, false}, {70000, true}};
  c.messages = {{3, 12, number}, {9, 200, number}};
  return c;
}

// One whole run and an undo of it, as the journal's bytes.
Bytes journalOfOneRun() {
  // The file header takes eight bytes: six of signature, then the version, low byte first. Records
  // start at offset 8, which the damage test relies on.
  Bytes bytes = {'H', 'X', 'U', 'N', 'D', 'O', 1, 0};
  const auto add = [&](const std::vector<uint8_t>& record) {
    bytes.insert(bytes.end(), record.begin(), record.end());
  };
  add(encodeRunHeader(header(1)));
  add(encodeUserChange(weededUser(4)));
  // Only guard bits are set here, so this user counts as protected and not as weeded, giving the
  // run one of each.
  UserChange protectedUser;
  protectedUser.user = 5;
  protectedUser.guardBitsSet = 0x80;
  add(encodeUserChange(protectedUser));
  IndexDrops drops;
  drops.oldEntries = 9;
  DroppedEntry e;
  e.position = 2;
  e.anchorUser = 3;
  // The product wraps at 256, so byte 38 holds 266 - 256 = 10. A distinct value in each position
  // exposes shifted or swapped bytes.
  for (size_t i = 0; i < e.bytes.size(); ++i)
    e.bytes[i] = static_cast<uint8_t>(i * 7);
  drops.entries.push_back(e);
  drops.trailing = {0xAA, 0xBB};
  add(encodeIndexDrops(drops));
  add(encodeUserCount({38, 37}));
  // From here on the records belong to the undo, and each names serial 1 to tie itself to the run
  // above.
  add(encodeUndoUser(1, 4));
  add(encodeUndoCount(1, {{37, 38}, {4}}));
  // This must stay the last record: the torn-tail tests find where it starts by subtracting the
  // encoded size of this same call from the whole length.
  add(encodeRunUndone(1, 2, 0));
  return bytes;
}

TEST(UndoJournalTest, EveryRecordReadsBackAsWritten) {
  Journal j;
  uint16_t version = 0;
  ASSERT_TRUE(parseJournal(journalOfOneRun(), &j, &version));
  EXPECT_FALSE(j.tornTail);
  ASSERT_EQ(j.runs.size(), 1u);
  const JournalRun& run = j.runs[0];
  const RunHeader h = header(1);
  EXPECT_EQ(run.header.serial, 1u);
  EXPECT_EQ(run.header.dayNumber, h.dayNumber);
  EXPECT_EQ(run.header.threshold, 180);
  EXPECT_EQ(run.header.options, h.options);
  EXPECT_EQ(run.header.guardDays, 7);
  EXPECT_EQ(run.header.dateText, h.dateText);
  EXPECT_EQ(run.header.logPath, h.logPath);
  EXPECT_EQ(run.header.lastRunContents, h.lastRunContents);
  ASSERT_EQ(run.users.size(), 2u);
  const UserChange& u = run.users[0];
  EXPECT_EQ(u.user, 4);
  EXPECT_EQ(u.digestBefore, 0x0123456789ABCDEFull);
  EXPECT_EQ(u.digestAfter, 0xFEDCBA9876543210ull);
  EXPECT_TRUE(u.weeded());
  ASSERT_EQ(u.mail.size(), 2u);
  EXPECT_EQ(u.mail[1].record, 70000u);
  EXPECT_TRUE(u.mail[1].wasMarked);
  EXPECT_FALSE(u.mail[0].wasMarked);
  ASSERT_EQ(u.messages.size(), 2u);
  EXPECT_EQ(u.messages[1].oldLength, 200);
  EXPECT_EQ(u.messages[1].oldUser, 4);
  EXPECT_EQ(run.users[1].guardBitsSet, 0x80);
  EXPECT_EQ(run.weededCount(), 1u);
  EXPECT_EQ(run.protectedCount(), 1u);
  ASSERT_TRUE(run.index.has_value());
  EXPECT_EQ(run.index->oldEntries, 9u);
  ASSERT_EQ(run.index->entries.size(), 1u);
  EXPECT_EQ(run.index->entries[0].bytes[38], static_cast<uint8_t>(38 * 7));
  EXPECT_EQ(run.index->entries[0].anchorUser, 3);
  EXPECT_EQ(run.index->trailing, (Bytes{0xAA, 0xBB}));
  ASSERT_TRUE(run.count.has_value());
  EXPECT_EQ(run.count->before, 38);
  EXPECT_EQ(run.count->after, 37);
  // Comes from the undo-user record alone; the restored count below is the second argument of the
  // run-undone record, so the two need not agree.
  EXPECT_EQ(run.undoBegun, std::vector<int16_t>{4});
  ASSERT_EQ(run.undoCounts.size(), 1u);
  EXPECT_EQ(run.undoCounts[0].users, std::vector<int16_t>{4});
  EXPECT_TRUE(run.undone);
  EXPECT_EQ(run.usersRestored, 2u);
}

// A journal cut anywhere inside its last record lost only that record; a
// changed byte in any earlier record is damage.
TEST(UndoJournalTest, ATornLastRecordIsDroppedAndDamageElsewhereIsRefused) {
  const Bytes whole = journalOfOneRun();
  const size_t lastRecord = whole.size() - encodeRunUndone(1, 2, 0).size();
  // Starts one byte into the last record, because a cut exactly at its start would leave a
  // complete journal with no torn tail.
  for (size_t cut = lastRecord + 1; cut < whole.size(); ++cut) {
    SCOPED_TRACE(cut);
    Journal j;
    uint16_t version;
    ASSERT_TRUE(
        parseJournal(Bytes(whole.begin(), whole.begin() + static_cast<long>(cut)), &j, &version));
    EXPECT_TRUE(j.tornTail);
    // The valid length stops where the torn record begins, whatever part of that record is
    // present.
    EXPECT_EQ(j.validBytes, static_cast<int64_t>(lastRecord));
    ASSERT_EQ(j.runs.size(), 1u);
    EXPECT_FALSE(j.runs[0].undone);
    EXPECT_TRUE(j.runs[0].count.has_value());
  }
  // The last record whole but failing its checksum: torn as well.
  Bytes flipped = whole;
  // The last four bytes of a record lie outside its counted length, so the sixth from the end is
  // in the contents. The length field is intact and the record still ends exactly at the end of
  // the file.
  flipped[whole.size() - 6] ^= 0x40;
  Journal j;
  uint16_t version;
  ASSERT_TRUE(parseJournal(flipped, &j, &version));
  EXPECT_TRUE(j.tornTail);
  // Every byte but the length fields (a length reaching past the end reads
  // as a torn last record).
  for (size_t at = 8; at < lastRecord;) {
    // Reads the low two of the four length bytes, which is enough while each sample record holds
    // less than 65536 bytes.
    const size_t length = whole[at + 1] | (whole[at + 2] << 8);
    // Nine bytes surround the contents: one leading byte, four of length and four at the end.
    // Contents of 10 bytes therefore put the next record 19 bytes on.
    const size_t end = at + 9 + length;
    for (size_t b = at; b < end; ++b) {
      // Offsets 1 to 4 are the length field; the leading byte at offset 0 is still tested.
      if (b > at && b < at + 5) continue;
      SCOPED_TRACE(b);
      // A fresh copy each time keeps exactly one bit wrong, so an earlier change cannot be what
      // causes the refusal.
      Bytes damaged = whole;
      damaged[b] ^= 0x01;
      EXPECT_FALSE(parseJournal(damaged, &j, &version));
    }
    at = end;
  }
}

TEST(UndoJournalTest, AVersionThisProgramDoesNotKnowIsRefused) {
  TempDir dir;
  Bytes other = journalOfOneRun();
  other[6] = 2;
  writeBytes(dir / kUndoJournalName, other);
  Journal j;
  uint16_t version = 0;
  EXPECT_FALSE(parseJournal(other, &j, &version));
  // The version is reported even though parsing fails, which lets the caller tell an unknown
  // version from damage.
  EXPECT_EQ(version, 2);
  EXPECT_TRUE(stopsWith([&] { readJournal(posixEnv(), dir / kUndoJournalName); },
                        {StopFile::kUndoJournal, StopOp::kUnknownVersion}, kReadFailed));
  JournalFile file(posixEnv(), dir / kUndoJournalName);
  EXPECT_TRUE(stopsWith([&] { file.open(true); }, {StopFile::kUndoJournal, StopOp::kUnknownVersion},
                        kReadFailed));
  // Neither the read nor open(true), which may otherwise rewrite a journal, has changed a byte of
  // the file.
  EXPECT_EQ(readBytes(dir / kUndoJournalName), other);
}

// Uses EXPECT_TRUE because a gtest ASSERT cannot return from a function with a result. After a
// failed parse the test goes on with whatever was filled in, so callers check the run count before
// indexing where it matters.
Journal parsed(const Bytes& bytes) {
  Journal j;
  uint16_t version;
  EXPECT_TRUE(parseJournal(bytes, &j, &version));
  return j;
}

// A journal that does not exist is made under the name as built; one that
// does is found whatever the case of its name and appended to under it.
TEST(UndoJournalTest, AppendsUnderTheNameTheJournalHasAndCreatesItWhenMissing) {
  TempDir dir;
  {
    JournalFile file(posixEnv(), dir / kUndoJournalName);
    EXPECT_FALSE(file.open(true).runs.size());
    file.append(encodeRunHeader(header(1)));
    file.finish();
  }
  const Bytes first = readBytes(dir / kUndoJournalName);
  ASSERT_EQ(parsed(first).runs.size(), 1u);
  ASSERT_EQ(std::rename((dir / kUndoJournalName).c_str(), (dir / "HARROWIX.UND").c_str()), 0);
  {
    // Opened by the built name although the file on disk is now in capitals; finding serial 1
    // proves that the old journal was read and not a new one begun.
    JournalFile file(posixEnv(), dir / kUndoJournalName);
    EXPECT_EQ(file.open(true).lastSerial(), 1u);
    file.append(encodeRunHeader(header(2)));
    file.append(encodeUserChange(weededUser(3)));
  }  // not finished: a run that stops still leaves its records
  const Bytes second = readBytes(dir / "HARROWIX.UND");
  EXPECT_FALSE(fileExists(dir / kUndoJournalName));
  // The first journal must be an unchanged prefix of the second: appending leaves earlier bytes
  // alone.
  EXPECT_TRUE(std::equal(first.begin(), first.end(), second.begin()));
  const Journal j = parsed(second);
  ASSERT_EQ(j.runs.size(), 2u);
  EXPECT_EQ(j.runs[1].users.size(), 1u);
}

// A torn last record is dropped through the temporary file before anything
// is appended, so the next record follows the last whole one.
TEST(UndoJournalTest, ATornTailIsRewrittenAwayBeforeTheNextRecord) {
  TempDir dir;
  const Bytes whole = journalOfOneRun();
  const Bytes torn(whole.begin(), whole.end() - 3);
  writeBytes(dir / kUndoJournalName, torn);
  {
    JournalFile file(posixEnv(), dir / kUndoJournalName);
    // The returned journal already describes the repaired file, so its torn flag is clear before
    // anything is appended.
    EXPECT_FALSE(file.open(false).tornTail);
    file.append(encodeUndoUser(1, 9));
    file.finish();
  }
  const Bytes after = readBytes(dir / kUndoJournalName);
  const size_t kept = whole.size() - encodeRunUndone(1, 2, 0).size();
  EXPECT_TRUE(std::equal(whole.begin(), whole.begin() + static_cast<long>(kept), after.begin()));
  const Journal j = parsed(after);
  EXPECT_FALSE(j.tornTail);
  // User 4 comes from the record that was kept and user 9 from the one just appended.
  EXPECT_EQ(j.runs[0].undoBegun, (std::vector<int16_t>{4, 9}));
  EXPECT_FALSE(fileExists(dir / kUndoJournalTempName));
}

// A journal that is a symbolic link stays one when it is rewritten: the file
// the link leads to is replaced.
TEST(UndoJournalTest, AJournalThatIsALinkStaysOneWhenRewritten) {
  TempDir dir;
  const Bytes whole = journalOfOneRun();
  writeBytes(dir / "kept.und", Bytes(whole.begin(), whole.end() - 3));
  ASSERT_EQ(::symlink("kept.und", (dir / kUndoJournalName).c_str()), 0);
  {
    JournalFile file(posixEnv(), dir / kUndoJournalName);
    EXPECT_FALSE(file.open(false).tornTail);
    file.finish();
  }
  struct stat link {};
  // lstat looks at the link itself; stat would follow it and report the regular file behind it.
  ASSERT_EQ(::lstat((dir / kUndoJournalName).c_str(), &link), 0);
  EXPECT_TRUE(S_ISLNK(link.st_mode));
  const size_t kept = whole.size() - encodeRunUndone(1, 2, 0).size();
  EXPECT_EQ(readBytes(dir / "kept.und"),
            Bytes(whole.begin(), whole.begin() + static_cast<long>(kept)));
  EXPECT_FALSE(fileExists(dir / kUndoJournalTempName));
}

// Of 22 runs, 4 of which changed no user, a new run keeps the newest 16 that
// did and every run after the oldest of them; the serial numbers go on.
TEST(UndoJournalTest, ANewRunKeepsTheLastSixteenRunsThatChangedUsers) {
  TempDir dir;
  {
    JournalFile file(posixEnv(), dir / kUndoJournalName);
    file.open(true);
    for (uint32_t serial = 1; serial <= 22; ++serial) {
      file.append(encodeRunHeader(header(serial)));
      // Serials 5, 10, 15 and 20 get no user record, leaving 18 runs that changed users. All are
      // appended under one open, so the trimming shows only at the next open(true).
      if (serial % 5 != 0) file.append(encodeUserChange(weededUser(static_cast<int16_t>(serial))));
    }
    file.finish();
  }
  JournalFile file(posixEnv(), dir / kUndoJournalName);
  const Journal& j = file.open(true);
  size_t changing = 0;
  for (const JournalRun& run : j.runs)
    changing += run.changedUsers() ? 1 : 0;
  EXPECT_EQ(changing, kKeptRuns);
  ASSERT_FALSE(j.runs.empty());
  // Of the 18 changing runs the two oldest, 1 and 2, are dropped. Runs 3 to 22 are 20 in all, the
  // four without users among them.
  EXPECT_EQ(j.runs.front().header.serial, 3u);  // runs 3 to 22 hold 16 that changed users
  EXPECT_EQ(j.lastSerial(), 22u);
  // Parsed from disk again to show that open itself rewrote the file, with nothing appended and
  // finish not called.
  EXPECT_EQ(parsed(readBytes(dir / kUndoJournalName)).runs.size(), 20u);
  EXPECT_FALSE(fileExists(dir / kUndoJournalTempName));
}

TEST(UndoJournalTest, FailuresStopWithTheJournalsMessages) {
  struct Case {
    const char* name;
    Fault fault;
    bool existing;
    StopKind kind;
    const char* message;
  };
  // A fault names the operation, the file, which matching call fails, how many bytes a write
  // stores first, and the error. "create" fails the second open, since the first only finds that
  // no journal exists; "write" stores 5 bytes and then reports a full disk.
  const Case cases[] = {
      {"create",
       {FaultOp::kOpen, "harrowix.und", 2},
       false,
       {StopFile::kUndoJournal, StopOp::kOpen},
       kWriteFailed},
      {"write",
       {FaultOp::kWrite, "harrowix.und", 1, 5, ENOSPC},
       false,
       {StopFile::kUndoJournal, StopOp::kWrite},
       kWriteFailed},
      {"flush",
       {FaultOp::kSync, "harrowix.und"},
       false,
       {StopFile::kUndoJournal, StopOp::kSync},
       kWriteFailed},
      {"read",
       {FaultOp::kRead, "harrowix.und"},
       true,
       {StopFile::kUndoJournal, StopOp::kRead},
       kReadFailed},
      {"open to read",
       {FaultOp::kOpen, "harrowix.und", 1, 0, EACCES},
       true,
       {StopFile::kUndoJournal, StopOp::kOpen},
       kReadFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    if (c.existing) writeBytes(dir / kUndoJournalName, journalOfOneRun());
    FaultEnv env;
    env.add(c.fault);
    // The whole sequence runs inside one call because the cases stop at different steps, some
    // already in open and others only once there is something to write.
    const FatalStop stop = caughtStop([&] {
      JournalFile file(env, dir / kUndoJournalName);
      file.open(true);
      file.append(encodeRunHeader(header(2)));
      file.finish();
    });
    EXPECT_EQ(stop.kind(), c.kind);
    EXPECT_STREQ(stop.what(), c.message);
    EXPECT_EQ(stop.path(), dir / kUndoJournalName);
  }
}

}  // namespace
}  // namespace harrowix
