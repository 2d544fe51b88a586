// The records of the undo journal (journal_format.h gives their bytes): one
// struct per record type, the whole record it is written as, and its payload
// read back. A decode is false when the payload is not one this version
// writes: too short, too long, a count its bytes cannot hold, or a user
// number below the first user (user::kFirstExamined). The shapes
// of the payloads are the rules the framing reads the records by.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bbsfiles/journal_format.h"
#include "bbsfiles/journal_frame.h"
#include "bbsfiles/layouts.h"
#include "bbsfiles/user_index.h"

namespace harrowix {

// 1: a run begins.
struct RunHeader {
  uint32_t serial = 0;
  int16_t dayNumber = 0;
  int16_t threshold = 0;
  uint8_t options = 0;
  int16_t guardDays = 0;
  std::string dateText;
  std::string logPath;
  std::vector<uint8_t> lastRunContents;
};

struct MarkedMail {
  uint32_t record = 0;
  bool wasMarked = false;
};

struct EmptiedMessage {
  uint32_t record = 0;
  uint8_t oldLength = 0;
  int16_t oldUser = 0;
};

// 2: what the run changes of one user.
struct UserChange {
  int16_t user = 0;
  uint64_t digestBefore = 0;
  uint64_t digestAfter = 0;
  uint8_t guardBitsSet = 0;
  uint8_t statusBitsSet = 0;
  std::vector<MarkedMail> mail;
  std::vector<EmptiedMessage> messages;
  // Its record 12 follows: the run began this change (not in record 2).
  bool begun = false;
  // Its record 10 follows: the run made this change (not in record 2).
  bool done = false;
  bool weeded() const { return (statusBitsSet & user::kDeletedBit) != 0; }
  // A change of nothing: a user whose weeding a later run took back.
  bool changesNothing() const {
    return guardBitsSet == 0 && statusBitsSet == 0 && mail.empty() && messages.empty();
  }
};

// 3 is IndexDrops (user_index.h).

// 4: the user count the run writes.
struct CountChange {
  int16_t before = 0;
  int16_t after = 0;
};

// 5: an undo of run `serial` is about to put `user` back.
struct UndoOfUser {
  uint32_t serial = 0;
  int16_t user = 0;
};

// The count an undo raises, for these users.
struct UndoCount {
  CountChange count;
  std::vector<int16_t> users;
  bool written = false;  // not in record 6: its record 9 follows
};

// 6: an undo of run `serial` is about to raise the count.
struct UndoOfCount {
  uint32_t serial = 0;
  UndoCount count;
};

// 7: an undo of run `serial` is done.
struct RunUndone {
  uint32_t serial = 0;
  uint32_t restored = 0;
  uint32_t left = 0;
};

// Whether the type is one of the records above.
bool knownRecordType(uint8_t type);
// Whether `there`, a whole payload of `length` bytes or the start of one, has
// the shape of a `type` record's (journal_format.h): no count beyond its
// limit, and the fixed fields and lists that are there adding up to
// `length`, or to no more than it while a count is still missing.
bool fitsRecordShape(uint8_t type, size_t length, ByteView there);
// The longest payload of a `type` record (0 for a type not known).
size_t largestPayload(uint8_t type);
// The three above, for the framing.
constexpr RecordRules kRecordRules = {knownRecordType, largestPayload, fitsRecordShape};

// Whether a whole record, as an encode below gives it, fits its shape: the
// writer refuses one that does not, as the reader would.
bool recordFitsShape(const std::vector<uint8_t>& record);

std::vector<uint8_t> encodeRunHeader(const RunHeader& header);
bool decodeRunHeader(ByteView payload, RunHeader* header);

std::vector<uint8_t> encodeUserChange(const UserChange& change);
bool decodeUserChange(ByteView payload, UserChange* change);

std::vector<uint8_t> encodeIndexDrops(const IndexDrops& drops);
bool decodeIndexDrops(ByteView payload, IndexDrops* drops);

std::vector<uint8_t> encodeUserCount(const CountChange& count);
bool decodeUserCount(ByteView payload, CountChange* count);

std::vector<uint8_t> encodeUndoUser(uint32_t serial, int16_t user);
bool decodeUndoUser(ByteView payload, UndoOfUser* undo);

std::vector<uint8_t> encodeUndoCount(uint32_t serial, const UndoCount& count);
bool decodeUndoCount(ByteView payload, UndoOfCount* undo);

std::vector<uint8_t> encodeRunUndone(uint32_t serial, uint32_t restored, uint32_t left);
bool decodeRunUndone(ByteView payload, RunUndone* undone);

// 8: the run wrote its count.
std::vector<uint8_t> encodeCountWritten();
bool decodeCountWritten(ByteView payload);

// 9: an undo of run `serial` wrote the count it raised.
std::vector<uint8_t> encodeUndoCountWritten(uint32_t serial);
bool decodeUndoCountWritten(ByteView payload, uint32_t* serial);

// 10: the run made its change of the user and wrote its log entry.
std::vector<uint8_t> encodeUserDone(int16_t user);
bool decodeUserDone(ByteView payload, int16_t* user);

// 11: the run is complete.
std::vector<uint8_t> encodeRunEnded();
bool decodeRunEnded(ByteView payload);

// 12: the run is about to make its first change of the user.
std::vector<uint8_t> encodeUserBegun(int16_t user);
bool decodeUserBegun(ByteView payload, int16_t* user);

// 13: the run writes record 12 before each user it changes.
std::vector<uint8_t> encodeRunInOrder();
bool decodeRunInOrder(ByteView payload);

}  // namespace harrowix
