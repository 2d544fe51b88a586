#include "bbsfiles/record_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "base/fatal_stop.h"
#include "support/board_builder.h"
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
using testkit::fillerByte;
using testkit::readBytes;
using testkit::TempDir;
using testkit::writeBytes;

// The record size of the test file: two records make the first block.
constexpr size_t kSize = 3000;
constexpr size_t kFirstBlockRecords = kFirstWalkBlock / kSize;
static_assert(kFirstBlockRecords == 2, "the cases below assume two records a block");
constexpr char kGetMarker[] = "\a\nError Getting File Marker!\a";
constexpr char kSetMarker[] = "\a\nError Setting File Marker!\a";
// The save-failure message of the file, a users.dat by its kind.
constexpr char kSaveFailed[] = "\n\aError Saving user record!\a";

Bytes fileOf(size_t records, size_t trailing) {
  Bytes b(records * kSize + trailing);
  for (size_t i = 0; i < b.size(); ++i)
    b[i] = fillerByte(77, i);
  return b;
}

// What the rewriting visitors below do to record `index`, which starts at
// `record`.
void changeRecord(uint8_t* record, size_t index) {
  record[3] ^= 0xFF;
  record[kSize - 2] = static_cast<uint8_t>(0x11 + index);
}

// The same change applied to the bytes of a whole file.
void changeRecordIn(Bytes& bytes, size_t index) {
  changeRecord(&bytes[index * kSize], index);
}

struct Visit {
  size_t index;
  int64_t before;
  int64_t after;
  Bytes record;
};

class RecordFileTest : public ::testing::Test {
 protected:
  std::string path() const { return dir_ / "records.dat"; }

  RecordFile open(Env& env) {
    auto file = env.open(path(), OpenMode::kReadWrite);
    EXPECT_NE(file, nullptr);
    return RecordFile(std::move(file), kSize, StopFile::kUsers);
  }

  // Walks the file, rewriting the records whose index is in `rewrite`.
  std::vector<Visit> walk(Env& env, const std::vector<size_t>& rewrite, int64_t start = 0) {
    RecordFile file = open(env);
    EXPECT_TRUE(file.file().seek(start));
    std::vector<Visit> visits;
    scanRecords(file, [&](RecordView record, int64_t before, int64_t after) {
      const size_t index = static_cast<size_t>(before) / kSize;
      visits.push_back({index, before, after, record.copy()});
      if (std::find(rewrite.begin(), rewrite.end(), index) != rewrite.end()) {
        Bytes changed = record.copy();
        changeRecord(changed.data(), index);
        rewriteRecord(file, changed, before);
      }
    });
    file.close();
    return visits;
  }

  TempDir dir_;
};

TEST_F(RecordFileTest, VisitsEveryWholeRecordButNotTheTrailingRemainder) {
  const Bytes original = fileOf(3, 7);
  writeBytes(path(), original);
  const std::vector<Visit> visits = walk(posixEnv(), {});
  ASSERT_EQ(visits.size(), 3u);
  for (size_t k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(visits[k].index, k);
    EXPECT_EQ(visits[k].before, static_cast<int64_t>(k * kSize));
    EXPECT_EQ(visits[k].after, static_cast<int64_t>((k + 1) * kSize));
    EXPECT_EQ(visits[k].record, Bytes(original.begin() + static_cast<long>(k * kSize),
                                      original.begin() + static_cast<long>((k + 1) * kSize)));
  }
  EXPECT_EQ(readBytes(path()), original);
}

TEST_F(RecordFileTest, EmptyOrShortFileVisitsNothing) {
  for (size_t length : {size_t{0}, size_t{1}, kSize - 1}) {
    SCOPED_TRACE(length);
    const Bytes original = fileOf(0, length);
    writeBytes(path(), original);
    EXPECT_TRUE(walk(posixEnv(), {}).empty());
    EXPECT_EQ(readBytes(path()), original);
  }
}

TEST_F(RecordFileTest, WalkStartsAtTheCurrentPosition) {
  writeBytes(path(), fileOf(4, 0));
  const std::vector<Visit> visits = walk(posixEnv(), {}, 2 * kSize);
  ASSERT_EQ(visits.size(), 2u);
  EXPECT_EQ(visits[0].index, 2u);
  EXPECT_EQ(visits[1].index, 3u);
}

TEST_F(RecordFileTest, RewriteChangesOnlyThatRecordAndTheWalkGoesOn) {
  const Bytes original = fileOf(5, 31);
  writeBytes(path(), original);
  // Records 1 and 4 are rewritten; 4 is the last whole record, right before
  // the trailing remainder.
  const std::vector<Visit> visits = walk(posixEnv(), {1, 4});
  ASSERT_EQ(visits.size(), 5u);
  for (size_t k = 0; k < 5; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(visits[k].index, k);
    // The record after a rewritten one is read from where it lies, unchanged.
    EXPECT_EQ(visits[k].record, Bytes(original.begin() + static_cast<long>(k * kSize),
                                      original.begin() + static_cast<long>((k + 1) * kSize)));
  }
  Bytes expected = original;
  changeRecordIn(expected, 1);
  changeRecordIn(expected, 4);
  EXPECT_EQ(readBytes(path()), expected);
}

// A failed read is no end of the file: the whole records read before it are
// visited, then the walk stops with the file's read message, and nothing of
// the file changes.
TEST_F(RecordFileTest, ReadFailureStopsAfterTheWholeRecordsBeforeIt) {
  struct Case {
    const char* what;
    Fault fault;
    size_t visits;
  };
  const Case cases[] = {
      {"the first block, at its start", {FaultOp::kRead, "records.dat", 1, 0, EIO}, 0},
      {"the first block, inside its first record",
       {FaultOp::kRead, "records.dat", 1, kSize - 1, EIO},
       0},
      {"the first block, right after its first record",
       {FaultOp::kRead, "records.dat", 1, kSize, EIO},
       1},
      {"the first block, inside its second record",
       {FaultOp::kRead, "records.dat", 1, kSize + 5, ENXIO},
       1},
      {"the second block, at its start", {FaultOp::kRead, "records.dat", 2, 0, EIO}, 2},
      {"the second block, after one record", {FaultOp::kRead, "records.dat", 2, kSize, EIO}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes original = fileOf(5, 9);
    writeBytes(path(), original);
    FaultEnv env;
    env.add(c.fault);
    RecordFile file = open(env);
    std::vector<int64_t> seen;
    const FatalStop stop = caughtStop([&] {
      scanRecords(file, [&](RecordView record, int64_t before, int64_t) {
        EXPECT_TRUE(std::equal(record.begin(), record.end(), original.begin() + before));
        seen.push_back(before);
      });
    });
    file.close();
    EXPECT_EQ(stop.kind(), (StopKind{StopFile::kUsers, StopOp::kRead}));
    EXPECT_STREQ(stop.what(), "\a\nError reading Users.dat!\a");
    EXPECT_EQ(stop.path(), path());
    EXPECT_EQ(stop.error(), c.fault.error);
    EXPECT_TRUE(env.triggered());
    std::vector<int64_t> expected;
    for (size_t k = 0; k < c.visits; ++k)
      expected.push_back(static_cast<int64_t>(k * kSize));
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(readBytes(path()), original);
  }
}

// When the walk's owner drops the records read ahead of a failed read, they
// are read again up to the failure and handed out; then the walk stops.
TEST_F(RecordFileTest, ReadFailureAheadOfADropStillStopsAfterTheRecordsBeforeIt) {
  const Bytes original = fileOf(5, 0);
  writeBytes(path(), original);
  FaultEnv env;
  // The first block reads records 0 and 1 whole, then fails at record 2.
  env.add({FaultOp::kRead, "records.dat", 1, 2 * kSize, EIO});
  RecordFile file = open(env);
  std::vector<int64_t> seen;
  const FatalStop stop = caughtStop([&] {
    scanRecords(file, [&](RecordView record, int64_t before, int64_t) {
      EXPECT_TRUE(std::equal(record.begin(), record.end(), original.begin() + before));
      seen.push_back(before);
      file.dropReadAhead();  // the owner waits after every record
    });
  });
  file.close();
  EXPECT_EQ(stop.kind(), (StopKind{StopFile::kUsers, StopOp::kRead}));
  EXPECT_EQ(stop.error(), EIO);
  EXPECT_EQ(seen, (std::vector<int64_t>{0, static_cast<int64_t>(kSize)}));
  // Record 1 is read again, alone; record 2, where the read failed, is not
  // read again as if the failure had gone.
  EXPECT_EQ(env.count(FaultOp::kRead, "records.dat"), 2);
}

// Each failure stops the walk at once; whatever was rewritten before stays.
TEST_F(RecordFileTest, FailuresStopWithTheirMessageAndUndoNothing) {
  struct Case {
    const char* what;
    Fault fault;
    const char* message;
    StopOp op;
    size_t visits;
    std::vector<size_t> changed;  // records rewritten whole
    size_t partialRecord;         // record written partly, or SIZE_MAX
  };
  // The walk asks where it begins (tell), then per block seeks to the block
  // and reads it; a rewrite seeks to its record and writes it. Records 0 and
  // 1 make the first block, 2 and 3 the second; records 0 and 2 are
  // rewritten.
  const Case cases[] = {
      {"tell where the walk begins",
       {FaultOp::kTell, "records.dat", 1},
       kGetMarker,
       StopOp::kPosition,
       0,
       {},
       SIZE_MAX},
      {"seek to the first block",
       {FaultOp::kSeek, "records.dat", 1},
       kSetMarker,
       StopOp::kPosition,
       0,
       {},
       SIZE_MAX},
      {"seek before the first write",
       {FaultOp::kSeek, "records.dat", 2},
       kSetMarker,
       StopOp::kPosition,
       1,
       {},
       SIZE_MAX},
      {"seek to the second block, after a rewrite",
       {FaultOp::kSeek, "RECORDS.DAT", 3},
       kSetMarker,
       StopOp::kPosition,
       2,
       {0},
       SIZE_MAX},
      {"seek before the second write",
       {FaultOp::kSeek, "records.dat", 4},
       kSetMarker,
       StopOp::kPosition,
       3,
       {0},
       SIZE_MAX},
      {"second write stores part",
       {FaultOp::kWrite, "records.dat", 2, 10, ENOSPC},
       kSaveFailed,
       StopOp::kWrite,
       3,
       {0},
       2},
      {"first write stores nothing",
       {FaultOp::kWrite, "records.dat", 1, 0, ENOSPC},
       kSaveFailed,
       StopOp::kWrite,
       1,
       {},
       SIZE_MAX},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes original = fileOf(4, 9);
    writeBytes(path(), original);
    FaultEnv env;
    env.add(c.fault);
    std::vector<Visit> visits;
    RecordFile file = open(env);
    const FatalStop stop = caughtStop([&] {
      scanRecords(file, [&](RecordView record, int64_t before, int64_t after) {
        const size_t index = static_cast<size_t>(before) / kSize;
        visits.push_back({index, before, after, record.copy()});
        if (index == 0 || index == 2) {
          Bytes changed = record.copy();
          changeRecord(changed.data(), index);
          rewriteRecord(file, changed, before);
        }
      });
    });
    EXPECT_EQ(stop.kind(), (StopKind{StopFile::kUsers, c.op}));
    EXPECT_STREQ(stop.what(), c.message);
    EXPECT_EQ(stop.path(), path());
    EXPECT_EQ(stop.error(), c.fault.error);
    EXPECT_TRUE(env.triggered());
    EXPECT_EQ(visits.size(), c.visits);
    // The file as it is at the stop, before anything is closed.
    Bytes expected = original;
    for (size_t k : c.changed)
      changeRecordIn(expected, k);
    if (c.partialRecord != SIZE_MAX) {
      Bytes whole = original;
      changeRecordIn(whole, c.partialRecord);
      const size_t at = c.partialRecord * kSize;
      std::copy(whole.begin() + static_cast<long>(at),
                whole.begin() + static_cast<long>(at + c.fault.storedBytes),
                expected.begin() + static_cast<long>(at));
    }
    EXPECT_EQ(readBytes(path()), expected);
    file.close();
  }
}

// Notes the size of every read it passes on.
class ReadSizes : public FileWrapper {
 public:
  ReadSizes(std::unique_ptr<File> file, std::vector<size_t>& asked)
      : FileWrapper(std::move(file)), asked_(asked) {}
  ReadResult read(void* buffer, size_t n) override {
    asked_.push_back(n);
    return target().read(buffer, n);
  }

 private:
  std::vector<size_t>& asked_;
};

// The walk reads blocks of whole records, 8 KiB first, each next twice as
// large up to 256 KiB, never less than a record; at the end of a block that
// ends the file it reads no more.
TEST_F(RecordFileTest, WalkReadsGrowingBlocksOfWholeRecords) {
  for (const size_t size : {size_t{39}, kSize, size_t{10000}}) {
    SCOPED_TRACE(size);
    const size_t records = 3 * kLargestWalkBlock / size + 5;
    Bytes bytes(records * size + 7);
    for (size_t i = 0; i < bytes.size(); ++i)
      bytes[i] = fillerByte(78, i);
    writeBytes(path(), bytes);
    std::vector<size_t> asked;
    RecordFile file(std::make_unique<ReadSizes>(posixEnv().open(path(), OpenMode::kRead), asked),
                    size, StopFile::kUsers);
    size_t visited = 0;
    scanRecords(file, [&](RecordView record, int64_t before, int64_t) {
      const auto at = bytes.begin() + before;
      EXPECT_TRUE(std::equal(record.begin(), record.end(), at, at + static_cast<long>(size)));
      ++visited;
    });
    file.close();
    EXPECT_EQ(visited, records);
    std::vector<size_t> expected;
    size_t covered = 0;
    for (size_t block = kFirstWalkBlock; covered < bytes.size();
         block = std::min(2 * block, kLargestWalkBlock)) {
      expected.push_back(std::max<size_t>(1, block / size) * size);
      covered += expected.back();
    }
    EXPECT_EQ(asked, expected);
  }
}

// A rewrite of a record the walk has already read ahead reaches the walk:
// it hands out what the file holds.
TEST_F(RecordFileTest, RewriteOfARecordReadAheadIsWhatTheWalkHandsOut) {
  const Bytes original = fileOf(3, 0);
  writeBytes(path(), original);
  Bytes expected = original;
  changeRecordIn(expected, 1);
  RecordFile file = open(posixEnv());
  std::vector<Bytes> seen;
  scanRecords(file, [&](RecordView record, int64_t before, int64_t) {
    seen.push_back(record.copy());
    if (before != 0) return;
    Bytes second(expected.begin() + kSize, expected.begin() + 2 * kSize);
    rewriteRecord(file, second, kSize);
  });
  file.close();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[1], Bytes(expected.begin() + kSize, expected.begin() + 2 * kSize));
  EXPECT_EQ(readBytes(path()), expected);
}

// The record is handed out where the walk's block holds it: bytes written
// during the visit, to the record itself or to one read ahead, show in the
// record at once, and never anything the file does not hold.
TEST_F(RecordFileTest, WriteDuringTheVisitShowsInTheRecordHandedOut) {
  const Bytes original = fileOf(3, 0);
  writeBytes(path(), original);
  Bytes expected = original;
  changeRecordIn(expected, 0);
  changeRecordIn(expected, 1);
  RecordFile file = open(posixEnv());
  std::vector<Bytes> seenAfterWrite;
  scanRecords(file, [&](RecordView record, int64_t before, int64_t) {
    const size_t index = static_cast<size_t>(before) / kSize;
    if (index == 0) {
      const uint8_t* changed = &expected[0];
      writeRecordBytes(file, changed + 3, 1, 3);
      writeRecordBytes(file, changed + kSize - 2, 1, kSize - 2);
      // Record 1 is in the same block: one byte of it, then the rest.
      writeRecordBytes(file, changed + kSize + 3, 1, kSize + 3);
      writeRecordBytes(file, changed + 2 * kSize - 2, 1, 2 * kSize - 2);
    }
    seenAfterWrite.push_back(record.copy());
  });
  file.close();
  ASSERT_EQ(seenAfterWrite.size(), 3u);
  for (size_t k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(seenAfterWrite[k], Bytes(expected.begin() + static_cast<long>(k * kSize),
                                       expected.begin() + static_cast<long>((k + 1) * kSize)));
  }
  EXPECT_EQ(readBytes(path()), expected);
}

// What another program changes while the walk's owner waits is read again
// once the owner drops the read-ahead, and a rewrite after the wait keeps it.
TEST_F(RecordFileTest, ChangeMadeWhileTheOwnerWaitsSurvivesARewrite) {
  constexpr size_t kOtherByte = 100;  // a byte changeRecord leaves alone
  const Bytes original = fileOf(3, 0);
  writeBytes(path(), original);
  RecordFile file = open(posixEnv());
  std::vector<Bytes> seen;
  scanRecords(file, [&](RecordView record, int64_t before, int64_t) {
    seen.push_back(record.copy());
    const size_t index = static_cast<size_t>(before) / kSize;
    if (index == 0) {
      // The wait: record 1, read ahead already, changes on the disk.
      Bytes now = readBytes(path());
      now[kSize + kOtherByte] ^= 0xFF;
      writeBytes(path(), now);
      file.dropReadAhead();
    } else if (index == 1) {
      Bytes changed = record.copy();
      changeRecord(changed.data(), index);
      rewriteRecord(file, changed, before);
    }
  });
  file.close();
  Bytes expected = original;
  expected[kSize + kOtherByte] ^= 0xFF;
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[1], Bytes(expected.begin() + kSize, expected.begin() + 2 * kSize));
  changeRecordIn(expected, 1);
  EXPECT_EQ(readBytes(path()), expected);
}

// A record read while the walk's block holds it is what the walk hands out
// from then on: the block stays the same as the file as last read.
TEST_F(RecordFileTest, RecordReadAgainReplacesItsCopyInTheBlock) {
  const Bytes original = fileOf(3, 0);
  writeBytes(path(), original);
  RecordFile file = open(posixEnv());
  std::vector<Bytes> seen;
  Bytes changed = original;
  changed[2 * kSize + 5] ^= 0xFF;  // record 2, read ahead with record 0
  scanRecords(file, [&](RecordView record, int64_t before, int64_t) {
    seen.push_back(record.copy());
    if (before != 0) return;
    writeBytes(path(), changed);
    std::vector<uint8_t> again;
    ASSERT_TRUE(readRecordAt(file, 2 * kSize, again));
  });
  file.close();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[1], Bytes(original.begin() + kSize, original.begin() + 2 * kSize));
  EXPECT_EQ(seen[2], Bytes(changed.begin() + 2 * kSize, changed.end()));
}

TEST(CopyLengthPrefixedTest, LengthByteRules) {
  // A 5-character field at offset 2 of a 16-byte record; the characters of
  // the record after the field's length byte are "ABCDEFGHIJKLM".
  constexpr size_t kOffset = 2;
  struct Case {
    uint8_t length;
    std::string text;
  };
  const Case cases[] = {
      {0, ""},
      {3, "ABC"},
      {5, "ABCDE"},
      {8, "ABCDEFGH"},        // above the capacity: taken as stored
      {13, "ABCDEFGHIJKLM"},  // exactly to the end of the record
      {14, "ABCDEFGHIJKLM"},  // never past the end of the record
      {127, "ABCDEFGHIJKLM"},
      {128, ""},  // the length byte is signed
      {200, ""},
      {255, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.length));
    std::vector<uint8_t> record = {'x', 'y', c.length, 'A', 'B', 'C', 'D', 'E',
                                   'F', 'G', 'H',      'I', 'J', 'K', 'L', 'M'};
    EXPECT_EQ(copyLengthPrefixed(record, kOffset), c.text);
  }
}

TEST(CopyLengthPrefixedTest, FieldAtTheVeryEndOfTheRecord) {
  std::vector<uint8_t> record = {'A', 'B', 3};
  EXPECT_EQ(copyLengthPrefixed(record, 2), "");
  record = {'A', 'B', 0};
  EXPECT_EQ(copyLengthPrefixed(record, 2), "");
  record = {2, 'A', 'B'};
  EXPECT_EQ(copyLengthPrefixed(record, 0), "AB");
}

TEST(CopyLengthPrefixedTest, CharactersAreTakenAsBytes) {
  const std::vector<uint8_t> record = {4, 0x00, 0x03, 0xE9, 0x7F, 'z'};
  EXPECT_EQ(copyLengthPrefixed(record, 0), std::string("\x00\x03\xE9\x7F", 4));
}

}  // namespace
}  // namespace harrowix
