/*
 * Turns each journal record struct into a whole framed record, reads its payload back, and checks
 * payload lengths against the shape of their type. A payload carries no field names, so each
 * encoder and its decoder must take the same fields in the same order and widths. Decoders fill
 * their output as they read and give one verdict at the end through done(), so after false the
 * output may be partly filled and must not be used.
 */
#include "bbsfiles/journal_records.h"

#include "bbsfiles/journal_payload.h"

namespace harrowix {

namespace {

// The lowest byte comes first, so the loop starts at the last one: bytes 5, 1 with size 2 give 1,
// then 1 * 256 + 5 = 261.
uint64_t readCount(const uint8_t* p, size_t size) {
  uint64_t v = 0;
  for (size_t i = size; i > 0; --i)
    v = (v << 8) | p[i - 1];
  return v;
}

}  // namespace

bool knownRecordType(uint8_t type) {
  return payloadShape(type).known;
}

size_t largestPayload(uint8_t type) {
  return payloadShape(type).largest();
}

// Walks the fixed part and then each list, using the counts found in `there` to work out where the
// payload must end. With a fixed part of 10, a 4-byte count of 2 and items of 7 bytes, `at` goes
// from 10 to 28, and only a length of 28 fits.
bool fitsRecordShape(uint8_t type, size_t length, ByteView there) {
  const PayloadShape shape = payloadShape(type);
  if (!shape.known || length > shape.largest() || there.size > length) return false;
  constexpr size_t kLists = sizeof shape.lists / sizeof shape.lists[0];
  uint64_t at = shape.fixed;  // where the next field starts
  // A slot whose countSize is 0 ends the lists in use.
  for (size_t i = 0; i < kLists && shape.lists[i].countSize > 0; ++i) {
    const PayloadList& list = shape.lists[i];
    // Only counts are read here, never items, so a start of the payload that stops inside the last
    // list still gives the exact end.
    if (at + list.countSize > there.size) {
      // The count is not there: the lists still to come need their counts.
      uint64_t least = at;
      for (size_t j = i; j < kLists; ++j)
        least += shape.lists[j].countSize;
      return least <= length;
    }
    const uint64_t count = readCount(there.data + at, list.countSize);
    // The limit is tested before the count is multiplied into `at`, so an absurd count never
    // reaches the sum.
    if (count > list.most) return false;
    at += list.countSize + count * list.itemSize;
    if (at > length) return false;
  }
  return at == length;
}

bool recordFitsShape(const std::vector<uint8_t>& record) {
  // Without this test the unsigned subtraction below would wrap to a huge length.
  if (record.size() < kFrameOverhead) return false;
  const size_t length = record.size() - kFrameOverhead;
  return fitsRecordShape(record[0], length, {record.data() + kFrameHeaderSize, length});
}

std::vector<uint8_t> encodeRunHeader(const RunHeader& h) {
  PayloadWriter w;
  w.u32(h.serial);
  w.i16(h.dayNumber);
  w.i16(h.threshold);
  w.u8(h.options);
  w.i16(h.guardDays);
  w.str8(h.dateText);
  w.str16(h.logPath);
  w.blob(h.lastRunContents);
  return w.record(kRunHeaderRecord);
}

bool decodeRunHeader(ByteView payload, RunHeader* h) {
  PayloadReader r(payload);
  h->serial = r.u32();
  h->dayNumber = r.i16();
  h->threshold = r.i16();
  h->options = r.u8();
  h->guardDays = r.i16();
  h->dateText = r.str8();
  h->logPath = r.str16();
  h->lastRunContents = r.blob();
  return r.done();
}

// `begun` and `done` are not written, and the decoder leaves them as they were; addUserChange sets
// them when the journal is read.
std::vector<uint8_t> encodeUserChange(const UserChange& c) {
  PayloadWriter w;
  w.reserve(26 + kMailItemSize * c.mail.size() + kMessageItemSize * c.messages.size());
  w.i16(c.user);
  w.u64(c.digestBefore);
  w.u64(c.digestAfter);
  w.u8(c.guardBitsSet);
  w.u8(c.statusBitsSet);
  w.u32(static_cast<uint32_t>(c.mail.size()));
  // The flag shares a word with the record number. A number that used the flag's bit would come
  // back without it and as marked.
  for (const MarkedMail& m : c.mail)
    w.u32(m.record | (m.wasMarked ? kMailWasMarked : 0));
  w.u32(static_cast<uint32_t>(c.messages.size()));
  for (const EmptiedMessage& m : c.messages) {
    w.u32(m.record);
    w.u8(m.oldLength);
    w.i16(m.oldUser);
  }
  return w.record(kUserRecord);
}

bool decodeUserChange(ByteView payload, UserChange* c) {
  PayloadReader r(payload);
  // user() holds the number to the first-user rule; oldUser below is read as a plain i16, so its
  // value cannot fail the record.
  c->user = r.user();
  c->digestBefore = r.u64();
  c->digestAfter = r.u64();
  c->guardBitsSet = r.u8();
  c->statusBitsSet = r.u8();
  // The item size lets the reader judge the count against the bytes there are, ahead of the
  // resize.
  c->mail.resize(r.count(kMailItemSize));
  for (MarkedMail& m : c->mail) {
    const uint32_t v = r.u32();
    m.record = v & ~kMailWasMarked;
    m.wasMarked = (v & kMailWasMarked) != 0;
  }
  c->messages.resize(r.count(kMessageItemSize));
  for (EmptiedMessage& m : c->messages) {
    m.record = r.u32();
    m.oldLength = r.u8();
    m.oldUser = r.i16();
  }
  return r.done();
}

std::vector<uint8_t> encodeIndexDrops(const IndexDrops& d) {
  PayloadWriter w;
  w.reserve(12 + d.entries.size() * kDroppedItemSize + d.trailing.size());
  w.u32(d.oldEntries);
  w.u32(static_cast<uint32_t>(d.entries.size()));
  for (const DroppedEntry& e : d.entries) {
    w.u32(e.position);
    w.i16(e.anchorUser);
    // No length is written for these bytes: the decoder reads as many as a new DroppedEntry holds,
    // so that size is part of the format.
    w.raw(e.bytes.data(), e.bytes.size());
  }
  w.blob(d.trailing);
  return w.record(kIndexRecord);
}

bool decodeIndexDrops(ByteView payload, IndexDrops* d) {
  PayloadReader r(payload);
  d->oldEntries = r.u32();
  d->entries.resize(r.count(kDroppedItemSize));
  for (DroppedEntry& e : d->entries) {
    e.position = r.u32();
    e.anchorUser = r.i16();
    r.raw(e.bytes.data(), e.bytes.size());
  }
  d->trailing = r.blob();
  return r.done();
}

// No serial is needed here: the reader gives this record to the run whose header came last.
std::vector<uint8_t> encodeUserCount(const CountChange& c) {
  PayloadWriter w;
  w.i16(c.before);
  w.i16(c.after);
  return w.record(kCountRecord);
}

bool decodeUserCount(ByteView payload, CountChange* c) {
  PayloadReader r(payload);
  c->before = r.i16();
  c->after = r.i16();
  return r.done();
}

// An undo may concern a run that is not the last, so its records begin with the serial by which
// the reader finds the run.
std::vector<uint8_t> encodeUndoUser(uint32_t serial, int16_t user) {
  PayloadWriter w;
  w.u32(serial);
  w.i16(user);
  return w.record(kUndoUserRecord);
}

bool decodeUndoUser(ByteView payload, UndoOfUser* u) {
  PayloadReader r(payload);
  u->serial = r.u32();
  u->user = r.user();
  return r.done();
}

std::vector<uint8_t> encodeUndoCount(uint32_t serial, const UndoCount& c) {
  PayloadWriter w;
  w.u32(serial);
  w.i16(c.count.before);
  w.i16(c.count.after);
  w.u32(static_cast<uint32_t>(c.users.size()));
  for (const int16_t u : c.users)
    w.i16(u);
  return w.record(kUndoCountRecord);
}

bool decodeUndoCount(ByteView payload, UndoOfCount* undo) {
  PayloadReader r(payload);
  undo->serial = r.u32();
  UndoCount& c = undo->count;
  c.count.before = r.i16();
  c.count.after = r.i16();
  // One user number below the first user fails the whole record, not just its item.
  c.users.resize(r.count(kUserItemSize));
  for (int16_t& u : c.users)
    u = r.user();
  return r.done();
}

std::vector<uint8_t> encodeRunUndone(uint32_t serial, uint32_t restored, uint32_t left) {
  PayloadWriter w;
  w.u32(serial);
  w.u32(restored);
  w.u32(left);
  return w.record(kRunUndoneRecord);
}

bool decodeRunUndone(ByteView payload, RunUndone* u) {
  PayloadReader r(payload);
  u->serial = r.u32();
  u->restored = r.u32();
  u->left = r.u32();
  return r.done();
}

std::vector<uint8_t> encodeCountWritten() {
  return PayloadWriter().record(kCountWrittenRecord);
}

// With nothing read, done() holds only for an empty payload, so a stray byte makes the record
// false.
bool decodeCountWritten(ByteView payload) {
  return PayloadReader(payload).done();
}

std::vector<uint8_t> encodeUndoCountWritten(uint32_t serial) {
  PayloadWriter w;
  w.u32(serial);
  return w.record(kUndoCountWrittenRecord);
}

bool decodeUndoCountWritten(ByteView payload, uint32_t* serial) {
  PayloadReader r(payload);
  *serial = r.u32();
  return r.done();
}

// The payload is the same as that of encodeUserBegun; the record type alone tells the two apart.
std::vector<uint8_t> encodeUserDone(int16_t user) {
  PayloadWriter w;
  w.i16(user);
  return w.record(kUserDoneRecord);
}

bool decodeUserDone(ByteView payload, int16_t* user) {
  PayloadReader r(payload);
  *user = r.user();
  return r.done();
}

std::vector<uint8_t> encodeRunEnded() {
  return PayloadWriter().record(kRunEndedRecord);
}

bool decodeRunEnded(ByteView payload) {
  return PayloadReader(payload).done();
}

std::vector<uint8_t> encodeUserBegun(int16_t user) {
  PayloadWriter w;
  w.i16(user);
  return w.record(kUserBegunRecord);
}

bool decodeUserBegun(ByteView payload, int16_t* user) {
  PayloadReader r(payload);
  *user = r.user();
  return r.done();
}

std::vector<uint8_t> encodeRunInOrder() {
  return PayloadWriter().record(kRunInOrderRecord);
}

bool decodeRunInOrder(ByteView payload) {
  return PayloadReader(payload).done();
}

}  // namespace harrowix
