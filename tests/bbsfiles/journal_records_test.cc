/*
 * Checks that journal records survive being written and read back. recordCases encodes a sample
 * for each row and pairs it with a decoder that also compares the values read; the test strips the
 * frame with payloadOf and hands the decoder the payload as written and then altered. A decoder
 * must use up its payload exactly, so one byte less or more is refused.
 */
#include "bbsfiles/journal_records.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "support/files.h"

namespace harrowix {
namespace {

using testkit::Bytes;

// The payload of a whole record, checked against its frame.
Bytes payloadOf(const Bytes& record) {
  EXPECT_GE(record.size(), kFrameOverhead);
  // The length is stored low byte first: bytes 2, 1, 0 give 2 + 256 = 258.
  const size_t length = record[1] | (record[2] << 8) | (record[3] << 16);
  EXPECT_EQ(record.size(), kFrameOverhead + length);
  return Bytes(record.begin() + kFrameHeaderSize, record.end() - kFrameChecksumSize);
}

bool decodes(const std::function<bool(ByteView)>& decode, const Bytes& payload) {
  return decode({payload.data(), payload.size()});
}

struct RecordCase {
  const char* name;
  Bytes record;
  RecordType type;
  std::function<bool(ByteView)> decode;
  size_t countAt;  // where a u32 count of the payload starts, or 0
};

// Each record type with lists in it, written.
std::vector<RecordCase> recordCases() {
  RunHeader header;
  header.serial = 3;
  header.dateText = "1/2/126";
  header.lastRunContents = {'7', '\r', '\n'};
  UserChange user;
  user.user = 9;
  user.mail = {{4, true}};
  user.messages = {{2, 10, 9}};
  IndexDrops drops;
  drops.entries.resize(2);
  drops.trailing = {1};
  return {
      {"run header", encodeRunHeader(header), kRunHeaderRecord,
       [](ByteView p) {
         RunHeader h;
         return decodeRunHeader(p, &h) && h.serial == 3 && h.dateText == "1/2/126" &&
                h.lastRunContents == Bytes{'7', '\r', '\n'};
       },
       0},
      {"user", encodeUserChange(user), kUserRecord,
       [](ByteView p) {
         UserChange c;
         return decodeUserChange(p, &c) && c.user == 9 && c.mail.size() == 1 &&
                c.mail[0].wasMarked && c.messages.size() == 1 && c.messages[0].oldLength == 10;
       },
       20},
      {"index drops", encodeIndexDrops(drops), kIndexRecord,
       [](ByteView p) {
         IndexDrops d;
         return decodeIndexDrops(p, &d) && d.entries.size() == 2 && d.trailing == Bytes{1};
       },
       4},
      {"user count", encodeUserCount({5, 4}), kCountRecord,
       [](ByteView p) {
         CountChange c;
         return decodeUserCount(p, &c) && c.before == 5 && c.after == 4;
       },
       0},
      {"undo of a user", encodeUndoUser(3, 9), kUndoUserRecord,
       [](ByteView p) {
         UndoOfUser u;
         return decodeUndoUser(p, &u) && u.serial == 3 && u.user == 9;
       },
       0},
      {"undo count", encodeUndoCount(3, {{4, 6}, {9, 10}}), kUndoCountRecord,
       [](ByteView p) {
         // The sample takes the count from 4 to 6, one for each of the users 9 and 10.
         UndoOfCount c;
         return decodeUndoCount(p, &c) && c.serial == 3 && c.count.count.after == 6 &&
                c.count.users == std::vector<int16_t>{9, 10};
       },
       8},
      {"count written", encodeCountWritten(), kCountWrittenRecord,
       [](ByteView p) { return decodeCountWritten(p); }, 0},
      {"undo count written", encodeUndoCountWritten(3), kUndoCountWrittenRecord,
       [](ByteView p) {
         // Starts at 0, so the 3 compared below can only come from the decoder.
         uint32_t serial = 0;
         return decodeUndoCountWritten(p, &serial) && serial == 3;
       },
       0},
      {"run undone", encodeRunUndone(3, 2, 1), kRunUndoneRecord,
       [](ByteView p) {
         RunUndone u;
         return decodeRunUndone(p, &u) && u.serial == 3 && u.restored == 2 && u.left == 1;
       },
       0},
  };
}

// Every record type: the payload it is written as reads back, and one a byte
// shorter or longer, or with a count its bytes cannot hold, does not.
TEST(JournalRecordsTest, APayloadReadsBackOnlyWhenItIsWholeAndNoLonger) {
  for (const RecordCase& c : recordCases()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.record[0], c.type);
    const Bytes payload = payloadOf(c.record);
    EXPECT_TRUE(decodes(c.decode, payload));
    // A record may have no payload at all; then there is no byte to leave off, and end() - 1 would
    // point before the start.
    if (!payload.empty()) {
      EXPECT_FALSE(decodes(c.decode, Bytes(payload.begin(), payload.end() - 1)));
    }
    // This runs for an empty payload too, so a record that carries nothing must refuse even a
    // single zero byte.
    Bytes longer = payload;
    longer.push_back(0);
    EXPECT_FALSE(decodes(c.decode, longer));
    if (c.countAt == 0) continue;
    Bytes huge = payload;
    // Byte 3 of the count is its highest, so a count of 1 becomes 0x40000001, more than a thousand
    // million entries. The decoder has to measure the count against the bytes it was given, which
    // are as few as before.
    huge[c.countAt + 3] = 0x40;
    EXPECT_FALSE(decodes(c.decode, huge));
  }
}

}  // namespace
}  // namespace harrowix
