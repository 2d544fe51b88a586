// Writing only the bytes a change alters: one write for each run of bytes
// that differ, none for a byte that holds its value already, and one byte
// written unchanged when a store changes nothing, so the file's modification
// time moves exactly when a rewrite of whole records would move it.
#include "bbsfiles/changed_bytes.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "base/fatal_stop.h"
#include "bbsfiles/dry_run_env.h"
#include "support/board_builder.h"
#include "support/fault_env.h"
#include "support/files.h"
#include "support/stops.h"
#include "support/temp_dir.h"

namespace harrowix {
namespace {

using testkit::ageFile;
using testkit::Bytes;
using testkit::caughtStop;
using testkit::FaultEnv;
using testkit::FaultOp;
using testkit::fillerByte;
using testkit::modifiedNanos;
using testkit::readBytes;
using testkit::TempDir;
using testkit::writeBytes;

constexpr size_t kSize = 100;  // the test file's records: three make one block
constexpr size_t kRecords = 3;

Bytes fileBytes() {
  Bytes b(kRecords * kSize);
  for (size_t i = 0; i < b.size(); ++i)
    b[i] = fillerByte(31, i);
  return b;
}

// One part of a store: `size` bytes at `position`, the bytes at `flipped`
// (from the part's start) changed.
struct Part {
  size_t position;
  size_t size;
  std::vector<size_t> flipped;
};

struct Written {
  int64_t offset;
  int64_t length;
  bool changed;
  bool operator==(const Written& o) const {
    return offset == o.offset && length == o.length && changed == o.changed;
  }
};

void PrintTo(const Written& w, std::ostream* out) {
  *out << "{" << w.offset << ", " << w.length << (w.changed ? ", changed}" : ", unchanged}");
}

class ChangedBytesTest : public ::testing::Test {
 protected:
  ChangedBytesTest() { writeBytes(path(), fileBytes()); }
  std::string path() const { return dir_ / "records.dat"; }
  RecordFile open(Env& env) {
    auto file = env.open(path(), OpenMode::kReadWrite);
    EXPECT_NE(file, nullptr);
    return RecordFile(std::move(file), kSize, StopFile::kUsers);
  }
  static std::vector<Written> writesOf(const DryRunEnv& dry) {
    std::vector<Written> writes;
    for (const DryRunEnv::Write& w : dry.writes())
      writes.push_back({w.offset, w.length, w.changed});
    return writes;
  }

  TempDir dir_;
};

TEST_F(ChangedBytesTest, EachRunOfChangedBytesIsOneWriteAndAStoreWithoutChangeWritesOneByte) {
  struct Case {
    const char* what;
    std::vector<Part> parts;
    std::vector<Written> writes;
  };
  const Case cases[] = {
      {"nothing given", {}, {}},
      {"one part, nothing changed: its first byte", {{10, 4, {}}}, {{10, 1, false}}},
      {"two parts, nothing changed: the first one's first byte",
       {{40, 2, {}}, {10, 3, {}}},
       {{40, 1, false}}},
      {"one byte inside", {{10, 4, {2}}}, {{12, 1, true}}},
      {"the last byte", {{10, 4, {3}}}, {{13, 1, true}}},
      {"two runs, the bytes between them not written",
       {{10, 6, {0, 4, 5}}},
       {{10, 1, true}, {14, 2, true}}},
      {"a whole part", {{120, 2, {0, 1}}}, {{120, 2, true}}},
      {"an unchanged part before a changed one: no byte for it",
       {{0, 1, {}}, {250, 3, {1}}},
       {{251, 1, true}}},
      {"parts in the order given", {{230, 1, {0}}, {5, 2, {1}}}, {{230, 1, true}, {6, 1, true}}},
      {"runs across the edges of words in a long part",
       {{0, 100, {7, 8, 15, 16, 17, 40, 99}}},
       {{7, 2, true}, {15, 3, true}, {40, 1, true}, {99, 1, true}}},
      {"a long part changed in its first byte and its tail",
       {{101, 99, {0, 97, 98}}},
       {{101, 1, true}, {198, 2, true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DryRunEnv dry(posixEnv());
    RecordFile file = open(dry);
    Bytes expected = fileBytes();
    ChangedBytesWriter writer(file);
    for (const Part& part : c.parts) {
      const Bytes before(expected.begin() + static_cast<long>(part.position),
                         expected.begin() + static_cast<long>(part.position + part.size));
      Bytes after = before;
      for (const size_t at : part.flipped)
        after[at] ^= 0xFF;
      writer.write(static_cast<int64_t>(part.position), before.data(), after.data(), part.size);
      std::copy(after.begin(), after.end(), expected.begin() + static_cast<long>(part.position));
    }
    writer.finish();
    EXPECT_EQ(writesOf(dry), c.writes);
    EXPECT_EQ(writer.wrote(), !c.writes.empty());
    std::vector<uint8_t> now(expected.size());
    ASSERT_TRUE(file.file().seek(0));
    ASSERT_EQ(file.file().read(now.data(), now.size()).bytes, now.size());
    EXPECT_EQ(now, expected);
  }
}

// On a real file: the one unchanged byte gives the file a new modification
// time and keeps its bytes; a store given nothing leaves the time alone.
TEST_F(ChangedBytesTest, AStoreWithoutChangeStillMovesTheModificationTime) {
  const Bytes original = fileBytes();
  for (const size_t size : {size_t{0}, kSize}) {
    SCOPED_TRACE(size);
    ageFile(path());
    const int64_t aged = modifiedNanos(path());
    RecordFile file = open(posixEnv());
    writeChangedBytes(file, static_cast<int64_t>(kSize), &original[kSize], &original[kSize], size);
    file.close();
    EXPECT_EQ(readBytes(path()), original);
    EXPECT_EQ(modifiedNanos(path()) != aged, size > 0);
  }
}

// A failed write stops with the file's save-failure message; the runs
// written before it stay written, the failing one keeps what the disk took.
TEST_F(ChangedBytesTest, AFailedWriteStopsAndKeepsTheRunsBeforeIt) {
  FaultEnv env;
  env.add({FaultOp::kWrite, "records.dat", 2, 1, ENOSPC});
  RecordFile file = open(env);
  const Bytes original = fileBytes();
  Bytes after(original.begin(), original.begin() + kSize);
  for (const size_t at : {3, 50, 51})
    after[at] ^= 0xFF;
  const FatalStop stop =
      caughtStop([&] { writeChangedBytes(file, 0, original.data(), after.data(), kSize); });
  file.close();
  EXPECT_EQ(stop.kind(), (StopKind{StopFile::kUsers, StopOp::kWrite}));
  EXPECT_STREQ(stop.what(), "\n\aError Saving user record!\a");
  EXPECT_EQ(stop.error(), ENOSPC);
  Bytes expected = original;
  expected[3] = after[3];
  expected[50] = after[50];  // of the second run, the one byte the disk took
  EXPECT_EQ(readBytes(path()), expected);
}

// During a walk, a record written back with rewriteChangedBytes is compared
// with the walk's block: only its changed bytes are written, and a record
// read ahead is handed out as changed.
TEST_F(ChangedBytesTest, ARewriteDuringTheWalkWritesTheBytesThatDifferFromTheBlock) {
  DryRunEnv dry(posixEnv());
  RecordFile file = open(dry);
  const Bytes original = fileBytes();
  std::vector<Bytes> seen;
  scanRecords(file, [&](RecordView record, int64_t before, int64_t) {
    seen.push_back(record.copy());
    if (before != 0) return;
    Bytes changed = record.copy();
    changed[7] ^= 0xFF;
    rewriteChangedBytes(file, changed, 0);
    Bytes later(original.begin() + 2 * kSize, original.begin() + 3 * kSize);
    later[kSize - 1] ^= 0xFF;
    rewriteChangedBytes(file, later, 2 * kSize);
  });
  EXPECT_EQ(writesOf(dry), (std::vector<Written>{{7, 1, true}, {3 * kSize - 1, 1, true}}));
  ASSERT_EQ(seen.size(), kRecords);
  EXPECT_EQ(seen[2][kSize - 1], original[3 * kSize - 1] ^ 0xFF);
}

// After the owner drops the block (a wait), the record read again is what a
// rewrite compares with: a byte another program changed during the wait
// stays. With no block at all the record is written whole.
TEST_F(ChangedBytesTest, ARecordReadAgainIsComparedWithWhatTheReadFound) {
  constexpr size_t kTheirs = 40, kOurs = 90;
  for (const bool readFirst : {true, false}) {
    SCOPED_TRACE(readFirst ? "read after the wait" : "never read");
    const Bytes original = fileBytes();
    writeBytes(path(), original);
    DryRunEnv dry(posixEnv());
    RecordFile file = open(dry);
    std::vector<uint8_t> record(original.begin() + kSize, original.begin() + 2 * kSize);
    if (readFirst) {
      Bytes theirs = original;
      theirs[kSize + kTheirs] ^= 0xFF;
      writeBytes(path(), theirs);  // another program, while the owner waits
      file.dropReadAhead();
      ASSERT_TRUE(readRecordAt(file, kSize, record));
      EXPECT_EQ(record[kTheirs], theirs[kSize + kTheirs]);
    }
    record[kOurs] ^= 0xFF;
    rewriteChangedBytes(file, record, kSize);
    const std::vector<Written> expected = readFirst ? std::vector<Written>{{kSize + kOurs, 1, true}}
                                                    : std::vector<Written>{{kSize, kSize, true}};
    EXPECT_EQ(writesOf(dry), expected);
  }
}

}  // namespace
}  // namespace harrowix
