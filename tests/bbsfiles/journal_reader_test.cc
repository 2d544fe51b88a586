#include "bbsfiles/journal_reader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "base/fatal_stop.h"
#include "base/file_names.h"
#include "base/stop_catalogue.h"
#include "bbsfiles/journal_file.h"
#include "support/fault_env.h"
#include "support/files.h"
#include "support/journal_samples.h"
#include "support/stops.h"
#include "support/temp_dir.h"

namespace harrowix {
namespace {

using testkit::Bytes;
using testkit::caughtStop;
using testkit::FaultEnv;
using testkit::faultOf;
using testkit::FaultOp;
using testkit::fileExists;
using testkit::journalOfOneRun;
using testkit::readBytes;
using testkit::recordStarts;
using testkit::sampleRunHeader;
using testkit::sampleWeededUser;
using testkit::stopsWith;
using testkit::TempDir;
using testkit::writeBytes;

// Each refusal from the disk tested here carries this same text; the StopKind alone tells the
// causes apart, so the tests compare both.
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
  // 70000 does not fit in 16 bits, where it would become 4464, so this shows that mail record
  // numbers keep more than two bytes.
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
  // 38 * 7 is 266, which the cast brings down to 10.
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

// The journal's bytes changed in one way; what the reader makes of them.
struct BytesCase {
  std::string name;
  Bytes bytes;
  JournalFault fault;      // kNone: they hold a journal
  // This and validBytes are compared only when fault is kNone, so the refused cases leave them at
  // their defaults.
  bool torn = false;       // it ends in a write cut short
  int64_t validBytes = 0;  // the bytes of its whole records
};

// A table of every way one record goes wrong: a bad length byte in each
// record, a bad checksum or payload in the last whole one, the bytes cut at
// every place, bytes missing inside a record, records of unknown types. A
// kill cuts only the last write, one record: only a cut at the end that
// leaves the start of one record as written is a torn write.
std::vector<BytesCase> journalByteCases() {
  const Bytes whole = journalOfOneRun();
  const std::vector<size_t> starts = recordStarts(whole);
  const size_t n = whole.size();
  const size_t records = starts.size() - 1;
  const auto changed = [&](size_t at, uint8_t mask) {
    Bytes b = whole;
    b[at] ^= mask;
    return b;
  };
  std::vector<BytesCase> cases;
  for (size_t r = 0; r < records; ++r) {
    for (size_t k = 0; k < 4; ++k) {
      for (const uint8_t mask : {0x01, 0x80}) {
        cases.push_back({"record " + std::to_string(r) + " length byte " + std::to_string(k) +
                             " ^ " + std::to_string(mask),
                         changed(starts[r] + 1 + k, mask), JournalFault::kDamaged});
      }
    }
  }
  const size_t last = starts[records - 1];
  for (size_t at = n - kFrameChecksumSize; at < n; ++at)
    cases.push_back(
        {"last checksum byte " + std::to_string(at), changed(at, 0x10), JournalFault::kDamaged});
  cases.push_back(
      {"last payload changed", changed(last + kFrameHeaderSize, 0x01), JournalFault::kDamaged});
  cases.push_back({"last type changed", changed(last, 0x02), JournalFault::kDamaged});
  for (size_t cut = 0; cut <= n; ++cut) {
    const Bytes bytes(whole.begin(), whole.begin() + static_cast<long>(cut));
    if (cut < kJournalHeaderSize) {
      cases.push_back({"cut in the file header at " + std::to_string(cut), bytes,
                       JournalFault::kNone, cut > 0, 0});
      continue;
    }
    // The last record start at or before the cut.
    const size_t kept = *std::prev(std::upper_bound(starts.begin(), starts.end(), cut));
    cases.push_back({"cut at " + std::to_string(cut), bytes, JournalFault::kNone, kept != cut,
                     static_cast<int64_t>(kept)});
  }
  for (size_t r = 0; r + 1 < records; ++r) {
    for (size_t at = starts[r]; at < starts[r + 1]; ++at) {
      Bytes b = whole;
      b.erase(b.begin() + at);
      cases.push_back({"byte " + std::to_string(at) + " missing", b, JournalFault::kDamaged});
    }
  }
  const Bytes unknown = frameRecord(14, {whole.data() + starts[1], 6});
  Bytes atEnd = whole;
  atEnd.insert(atEnd.end(), unknown.begin(), unknown.end());
  cases.push_back({"a record of type 14 at the end", atEnd, JournalFault::kUnknownRecord});
  Bytes inMiddle = whole;
  inMiddle.insert(inMiddle.begin() + starts[1], unknown.begin(), unknown.end());
  cases.push_back({"a record of type 14 in the middle", inMiddle, JournalFault::kUnknownRecord});
  Bytes zero = whole;
  const Bytes typeZero = frameRecord(0, {});
  zero.insert(zero.end(), typeZero.begin(), typeZero.end());
  cases.push_back({"a record of type 0 at the end", zero, JournalFault::kUnknownRecord});
  Bytes cutUnknown = atEnd;
  cutUnknown.pop_back();
  cases.push_back({"a record of type 14 cut short", cutUnknown, JournalFault::kDamaged});
  return cases;
}

// Each row is read whole and in blocks that cut its records anywhere: the
// blocks never change what the bytes are taken for.
TEST(UndoJournalTest, OnlyTheStartOfOneRecordAtTheEndIsATornWrite) {
  for (const BytesCase& c : journalByteCases()) {
    for (const size_t block : {size_t{1}, size_t{7}, size_t{64}, kFrameReadBlock}) {
      SCOPED_TRACE(c.name + ", blocks of " + std::to_string(block));
      Journal j;
      uint16_t version = 0;
      JournalFault fault = JournalFault::kNone;
      BufferSource source(c.bytes);
      const bool read = readJournalFrom(source, &j, &version, &fault, block);
      EXPECT_EQ(fault, c.fault);
      ASSERT_EQ(read, c.fault == JournalFault::kNone);
      if (!read) continue;
      EXPECT_EQ(j.tornTail, c.torn);
      EXPECT_EQ(j.validBytes, c.validBytes);
    }
  }
}

// A journal of these records after its file header.
Bytes journalOf(const std::vector<Bytes>& records) {
  Bytes bytes = journalFileHeader();
  for (const Bytes& record : records)
    bytes.insert(bytes.end(), record.begin(), record.end());
  return bytes;
}

// Records whose frames are sound but whose order or numbers no program
// writes: a run written twice or out of order, a user below the first, an
// undo of a run the journal has not had. Only an undo record of a run older
// than the first one there (dropped by a prune) is dropped with that run.
TEST(UndoJournalTest, SerialsRiseAndRecordsNameRunsAndUsersThereAre) {
  const auto run = [](uint32_t serial) { return encodeRunHeader(sampleRunHeader(serial)); };
  const auto user = [](int16_t number) { return encodeUserChange(sampleWeededUser(number)); };
  struct Case {
    const char* name;
    std::vector<Bytes> records;
    JournalFault fault;
    std::vector<uint32_t> serials;  // of the runs read
    std::vector<uint32_t> undone;   // the serials of the runs marked undone
  };
  const Case cases[] = {
      {"serials 1, 2, 3", {run(1), user(2), run(2), run(3)}, JournalFault::kNone, {1, 2, 3}, {}},
      {"serials with a gap", {run(4), run(9)}, JournalFault::kNone, {4, 9}, {}},
      {"the last run's records twice",
       {run(1), user(3), run(2), user(4), encodeUserDone(4), encodeRunEnded(), run(2), user(4),
        encodeUserDone(4), encodeRunEnded()},
       JournalFault::kDamaged,
       {},
       {}},
      {"a serial falling", {run(2), run(1)}, JournalFault::kDamaged, {}, {}},
      {"a serial of 0", {run(0)}, JournalFault::kDamaged, {}, {}},
      {"a user record for user 2", {run(1), user(2)}, JournalFault::kNone, {1}, {}},
      {"a user record for user -5", {run(1), user(-5)}, JournalFault::kDamaged, {}, {}},
      {"a user record for user 0", {run(1), user(0)}, JournalFault::kDamaged, {}, {}},
      {"a user record for user 1", {run(1), user(1)}, JournalFault::kDamaged, {}, {}},
      {"a user done for user -5",
       {run(1), user(4), encodeUserDone(-5)},
       JournalFault::kDamaged,
       {},
       {}},
      {"an undo of user -5",
       {run(1), user(4), encodeUndoUser(1, -5)},
       JournalFault::kDamaged,
       {},
       {}},
      {"an undo count raised for user 1",
       {run(1), user(4), encodeUndoCount(1, {{3, 4}, {4, 1}})},
       JournalFault::kDamaged,
       {},
       {}},
      {"an undo of run 1 of 2",
       {run(1), user(4), run(2), encodeRunUndone(1, 1, 0)},
       JournalFault::kNone,
       {1, 2},
       {1}},
      {"undo records of a run dropped before the first",
       {run(3), user(4), encodeUndoUser(2, 4), encodeUndoCount(2, {{3, 4}, {4}}),
        encodeUndoCountWritten(2), encodeRunUndone(2, 1, 0)},
       JournalFault::kNone,
       {3},
       {}},
      {"an undo of a run after the last",
       {run(1), user(4), encodeRunUndone(2, 1, 0)},
       JournalFault::kDamaged,
       {},
       {}},
      {"an undo of a serial between two runs",
       {run(1), run(3), encodeUndoUser(2, 4)},
       JournalFault::kDamaged,
       {},
       {}},
      {"an undo count written for a run after the last",
       {run(1), encodeUndoCountWritten(5)},
       JournalFault::kDamaged,
       {},
       {}},
      {"an undo record before any run",
       {encodeUndoUser(1, 4), run(1)},
       JournalFault::kDamaged,
       {},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Journal j;
    uint16_t version = 0;
    JournalFault fault = JournalFault::kNone;
    EXPECT_EQ(parseJournal(journalOf(c.records), &j, &version, &fault),
              c.fault == JournalFault::kNone);
    EXPECT_EQ(fault, c.fault);
    std::vector<uint32_t> serials;
    std::vector<uint32_t> undone;
    for (const JournalRun& r : j.runs) {
      serials.push_back(r.header.serial);
      if (r.undone) undone.push_back(r.header.serial);
      // No undo of a run not undone: none dropped with a run lands on another.
      EXPECT_TRUE(r.undone || (r.undoBegun.empty() && r.undoCounts.empty()));
    }
    if (c.fault != JournalFault::kNone) continue;
    EXPECT_EQ(serials, c.serials);
    EXPECT_EQ(undone, c.undone);
  }
}

// The limits the writer keeps to, seen from the reader: a count one past its
// limit is damage, even in a record whose checksum is good.
TEST(UndoJournalTest, ARecordBeyondItsLimitsIsDamage) {
  UserChange most;
  most.user = 4;
  most.mail.resize(kMostMailPerUser);
  most.messages.resize(kMostMessagesPerUser);
  UserChange tooMuchMail = most;
  tooMuchMail.mail.emplace_back();
  UserChange tooManyMessages = most;
  tooManyMessages.messages.emplace_back();
  const auto journalWith = [](const std::vector<uint8_t>& record) {
    Bytes bytes = journalFileHeader();
    const Bytes header = encodeRunHeader(sampleRunHeader(1));
    bytes.insert(bytes.end(), header.begin(), header.end());
    bytes.insert(bytes.end(), record.begin(), record.end());
    return bytes;
  };
  const Bytes fits = encodeUserChange(most);
  EXPECT_EQ(fits.size(), largestRecord(kUserRecord));
  EXPECT_TRUE(recordFitsShape(fits));
  EXPECT_EQ(faultOf(journalWith(fits)), JournalFault::kNone);
  for (const UserChange* c : {&tooMuchMail, &tooManyMessages}) {
    const Bytes record = encodeUserChange(*c);
    EXPECT_FALSE(recordFitsShape(record));
    EXPECT_EQ(faultOf(journalWith(record)), JournalFault::kDamaged);
    // Cut short, it is no torn write either.
    Bytes cut = journalWith(record);
    cut.pop_back();
    EXPECT_EQ(faultOf(cut), JournalFault::kDamaged);
  }
  IndexDrops drops;
  drops.entries.resize(kMostDroppedEntries + 1);
  EXPECT_FALSE(recordFitsShape(encodeIndexDrops(drops)));
  drops.entries.pop_back();
  drops.trailing.resize(userindex::kRecordSize - 1);
  EXPECT_EQ(encodeIndexDrops(drops).size(), kLargestRecord);
  EXPECT_TRUE(recordFitsShape(encodeIndexDrops(drops)));
}

// What Harrowix.UND is on the disk, beyond its bytes: read through the
// reader and through the journal file a run opens; what is refused is
// refused before it is opened and left as it is.
TEST(UndoJournalTest, AJournalThatIsNoFileOrTooLargeIsRefusedBeforeItIsOpened) {
  struct Case {
    const char* name;
    std::function<void(const TempDir&)> arrange;
    StopOp stop;  // kNone: it reads
    size_t runs;
    bool link;  // Harrowix.UND is a symbolic link
  };
  const auto linkTo = [](const char* target) {
    return [target](const TempDir& d) {
      ASSERT_EQ(::symlink(target, (d / kUndoJournalName).c_str()), 0);
    };
  };
  const Case cases[] = {
      {"a huge sparse file",
       [](const TempDir& d) {
         writeBytes(d / kUndoJournalName, journalOfOneRun());
         // truncate lengthens the file to 64 GiB without writing the data. The int64_t matters: 64
         // << 30 is 2 to the power of 36 and overflows a 32-bit int.
         ASSERT_EQ(::truncate((d / kUndoJournalName).c_str(), int64_t{64} << 30), 0);
       },
       StopOp::kTooLarge, 0, false},
      {"a link to /dev/null", linkTo("/dev/null"), StopOp::kIsCharacterDevice, 0, true},
      {"a link to /dev/zero", linkTo("/dev/zero"), StopOp::kIsCharacterDevice, 0, true},
      {"a FIFO",
       [](const TempDir& d) { ASSERT_EQ(::mkfifo((d / kUndoJournalName).c_str(), 0600), 0); },
       StopOp::kIsFifo, 0, false},
      {"a link to a journal",
       [](const TempDir& d) {
         writeBytes(d / "kept.und", journalOfOneRun());
         // The target is relative, so it is looked up in the directory that holds the link.
         ASSERT_EQ(::symlink("kept.und", (d / kUndoJournalName).c_str()), 0);
       },
       StopOp::kNone, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    c.arrange(dir);
    const std::string path = dir / kUndoJournalName;
    // lstat looks at the entry itself, so for the link rows this records the link and not what it
    // points to.
    struct stat before {};
    ASSERT_EQ(::lstat(path.c_str(), &before), 0);
    FaultEnv env;
    // Opening a FIFO would wait for a writer: an open fails here instead.
    if (c.stop != StopOp::kNone) env.add({FaultOp::kOpen, kUndoJournalName, 1, 0, EIO});
    // Reading and opening are separate ways in, and both must refuse with the same kind, text and
    // path. caughtStop gives a stop that reads "(no stop)" when nothing was thrown.
    const FatalStop read =
        caughtStop([&] { EXPECT_EQ(readJournal(env, path).runs.size(), c.runs); });
    const FatalStop opened = caughtStop([&] { JournalFile(env, path).open(true); });
    for (const FatalStop* stop : {&read, &opened}) {
      if (c.stop == StopOp::kNone) {
        EXPECT_STREQ(stop->what(), "(no stop)");
        continue;
      }
      EXPECT_EQ(stop->kind(), (StopKind{StopFile::kUndoJournal, c.stop}));
      EXPECT_STREQ(stop->what(), kReadFailed);
      EXPECT_EQ(stop->path(), path);
    }
    // No open at all shows that the refusal came before one was tried, not from the EIO planted
    // above.
    if (c.stop != StopOp::kNone) {
      EXPECT_EQ(env.count(FaultOp::kOpen, kUndoJournalName), 0);
    }
    // Left as it was, down to the entry itself.
    struct stat after {};
    ASSERT_EQ(::lstat(path.c_str(), &after), 0);
    EXPECT_EQ(S_ISLNK(after.st_mode), c.link);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_size, before.st_size);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_FALSE(fileExists(dir / kUndoJournalTempName));
  }
}

// The standard-error lines of the journal's limits give the limits as the
// format has them.
TEST(UndoJournalTest, TheLinesOfTheLimitsGiveTheLimits) {
  EXPECT_EQ(stopLine({StopFile::kUndoJournal, StopOp::kTooLarge}, "D/f", 0),
            "D/f is larger than a journal can be (" + std::to_string(kLargestJournal) + " bytes)");
  const std::string record = stopLine({StopFile::kUndoJournal, StopOp::kRecordTooLarge}, "D/f", 0);
  // The spaces around the number keep it from matching inside a longer one, as 50 would in 1500.
  for (const size_t most : {kMostMailPerUser, kMostMessagesPerUser, kMostDroppedEntries}) {
    EXPECT_NE(record.find(" " + std::to_string(most) + " "), std::string::npos)
        << most << " in " << record;
  }
}

TEST(UndoJournalTest, AVersionThisProgramDoesNotKnowIsRefused) {
  TempDir dir;
  Bytes other = journalOfOneRun();
  other[6] = kUndoJournalVersion + 1;
  writeBytes(dir / kUndoJournalName, other);
  Journal j;
  uint16_t version = 0;
  EXPECT_FALSE(parseJournal(other, &j, &version));
  EXPECT_EQ(version, kUndoJournalVersion + 1);
  EXPECT_TRUE(stopsWith([&] { readJournal(posixEnv(), dir / kUndoJournalName); },
                        {StopFile::kUndoJournal, StopOp::kUnknownVersion}, kReadFailed));
  JournalFile file(posixEnv(), dir / kUndoJournalName);
  EXPECT_TRUE(stopsWith([&] { file.open(true); }, {StopFile::kUndoJournal, StopOp::kUnknownVersion},
                        kReadFailed));
  EXPECT_EQ(readBytes(dir / kUndoJournalName), other);
}

}  // namespace
}  // namespace harrowix

namespace harrowix {
namespace {

// Records 12 and 13: the order in which a run changes its users.
TEST(UndoJournalOrderTest, TheOrderRecordsMarkTheUsersAndTheLastOneReached) {
  RunHeader header = testkit::sampleRunHeader(1);
  header.options = kRunMarksItsEnd;
  const auto journalOf = [&](const std::vector<std::vector<uint8_t>>& records) {
    Bytes bytes = journalFileHeader();
    for (const std::vector<uint8_t>& r : records)
      bytes.insert(bytes.end(), r.begin(), r.end());
    return bytes;
  };
  const Bytes four = encodeUserChange(testkit::sampleWeededUser(4));
  const Bytes five = encodeUserChange(testkit::sampleWeededUser(5));
  const Journal j = testkit::parsedJournal(
      journalOf({encodeRunHeader(header), encodeRunInOrder(), four, five, encodeUserBegun(4),
                 encodeUserDone(4), encodeUserBegun(5), five}));
  const JournalRun& run = j.runs.back();
  EXPECT_TRUE(run.inOrder);
  EXPECT_FALSE(run.ended);
  ASSERT_EQ(run.users.size(), 2u);
  EXPECT_TRUE(run.users[0].begun && run.users[0].done);
  // A later record of a user begun keeps it begun.
  EXPECT_TRUE(run.users[1].begun);
  EXPECT_FALSE(run.users[1].done);
  EXPECT_EQ(run.lastMarked, 1);
  // Record 12 of a user the run never recorded is damage.
  EXPECT_EQ(testkit::faultOf(journalOf({encodeRunHeader(header), four, encodeUserBegun(6)})),
            JournalFault::kDamaged);
}

}  // namespace
}  // namespace harrowix
