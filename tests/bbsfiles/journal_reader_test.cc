#include "bbsfiles/journal_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/fatal_stop.h"
#include "base/file_names.h"
#include "bbsfiles/journal_file.h"
#include "support/fault_env.h"
#include "support/files.h"
#include "support/journal_samples.h"
#include "support/stops.h"
#include "support/temp_dir.h"

namespace harrowix {
namespace {

using testkit::Bytes;
using testkit::journalOfOneRun;
using testkit::readBytes;
using testkit::sampleRunHeader;
using testkit::stopsWith;
using testkit::TempDir;
using testkit::writeBytes;

constexpr char kReadFailed[] = "\a\nError reading Harrowix.UND!\a";

TEST(UndoJournalTest, EveryRecordReadsBackAsWritten) {
  Journal j;
  uint16_t version = 0;
  ASSERT_TRUE(parseJournal(journalOfOneRun(), &j, &version));
  EXPECT_FALSE(j.tornTail);
  ASSERT_EQ(j.runs.size(), 1u);
  const JournalRun& run = j.runs[0];
  const RunHeader h = sampleRunHeader(1);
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
  EXPECT_TRUE(run.countWritten);
  EXPECT_EQ(run.undoBegun, std::vector<int16_t>{4});
  ASSERT_EQ(run.undoCounts.size(), 1u);
  EXPECT_EQ(run.undoCounts[0].users, std::vector<int16_t>{4});
  EXPECT_TRUE(run.undoCounts[0].written);
  EXPECT_TRUE(run.undone);
  EXPECT_EQ(run.usersRestored, 2u);
}

// A journal cut anywhere inside its last record lost only that record; a
// changed byte in any earlier record is damage.
TEST(UndoJournalTest, ATornLastRecordIsDroppedAndDamageElsewhereIsRefused) {
  const Bytes whole = journalOfOneRun();
  const size_t lastRecord = whole.size() - encodeRunUndone(1, 2, 0).size();
  for (size_t cut = lastRecord + 1; cut < whole.size(); ++cut) {
    SCOPED_TRACE(cut);
    Journal j;
    uint16_t version;
    ASSERT_TRUE(
        parseJournal(Bytes(whole.begin(), whole.begin() + static_cast<long>(cut)), &j, &version));
    EXPECT_TRUE(j.tornTail);
    EXPECT_EQ(j.validBytes, static_cast<int64_t>(lastRecord));
    ASSERT_EQ(j.runs.size(), 1u);
    EXPECT_FALSE(j.runs[0].undone);
    EXPECT_TRUE(j.runs[0].count.has_value());
  }
  // The last record whole but failing its checksum: torn as well.
  Bytes flipped = whole;
  flipped[whole.size() - 6] ^= 0x40;
  Journal j;
  uint16_t version;
  ASSERT_TRUE(parseJournal(flipped, &j, &version));
  EXPECT_TRUE(j.tornTail);
  // Every byte but the length fields (a length reaching past the end reads
  // as a torn last record).
  for (size_t at = 8; at < lastRecord;) {
    const size_t length = whole[at + 1] | (whole[at + 2] << 8);
    const size_t end = at + 9 + length;
    for (size_t b = at; b < end; ++b) {
      if (b > at && b < at + 5) continue;
      SCOPED_TRACE(b);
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
  other[6] = 3;
  writeBytes(dir / kUndoJournalName, other);
  Journal j;
  uint16_t version = 0;
  EXPECT_FALSE(parseJournal(other, &j, &version));
  EXPECT_EQ(version, 3);
  EXPECT_TRUE(stopsWith([&] { readJournal(posixEnv(), dir / kUndoJournalName); },
                        {StopFile::kUndoJournal, StopOp::kUnknownVersion}, kReadFailed));
  JournalFile file(posixEnv(), dir / kUndoJournalName);
  EXPECT_TRUE(stopsWith([&] { file.open(true); }, {StopFile::kUndoJournal, StopOp::kUnknownVersion},
                        kReadFailed));
  EXPECT_EQ(readBytes(dir / kUndoJournalName), other);
}

}  // namespace
}  // namespace harrowix
