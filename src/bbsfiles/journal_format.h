// The format of the undo journal, Harrowix.UND in the data directory: what
// each run changed, written before the change, so that harrowix-undo can put
// it back. This is the one place the format is described.
//
// Version 4. Every number is little-endian; i16 is signed, u8/u16/u32/u64
// unsigned. A string is its length (u8 or u16, as named) and its bytes.
//
//   file header   "HXUNDO" (6 bytes), u16 version
//   records       each one frame: u8 type, u32 payload length, payload,
//                 u32 CRC-32 of the type, the length and the payload
//
// Records of types 2 to 4, 8 and 10 to 13 belong to the run whose header
// comes last before them; records of types 5 to 7 and 9 name their run by its
// serial number: a run before them, or one older than the journal's first
// run (dropped from it, and the record with it). Any other record, or a run
// header whose serial is not greater than the one before, is damage. A user
// number (i16) names a user, never records 0 or 1 of users.dat
// (user::kFirstExamined); one below that is damage too.
//
//   1 run header      u32 serial (1, 2, ... in the order of the runs; each
//                     greater than the one before it, else the journal is
//                     damaged), i16 day
//                     number, i16 threshold, u8 option bits (kOption*), i16
//                     guard days, str8 date text, str16 the activity log's path
//                     as the run opened it, u32 length and the bytes
//                     Harrowix.DAT held before the run (none, with
//                     kLastRunNotKept among the option bits, when it held more
//                     than kLastRunContentsKept)
//   2 user            i16 user number, u64 digest of the user record before the
//                     run, u64 digest as the run leaves it, u8 bits set in the
//                     guard flags, u8 bits set in the status flags, u32 count
//                     and per mail header marked: u32 record number with
//                     kMailWasMarked set when the mark was already set; u32
//                     count and per short message emptied: u32 record number,
//                     u8 old length byte, i16 old user number
//   3 index drops     u32 entries of the old index, u32 count and per entry
//                     dropped, in the order of the old index: u32 position in
//                     the old index, i16 user number of the nearest entry
//                     before it that stayed (kNoAnchor when none did, which
//                     the position tells: it is then the number of entries
//                     dropped before it), 39 bytes of the entry; u32 length
//                     and the bytes after the old index's last whole entry
//   4 user count      i16 before, i16 after
//   5 undo of a user  u32 run serial, i16 user number: an undo is about to put
//                     the user back
//   6 undo count      u32 run serial, i16 before, i16 after, u32 count and the
//                     i16 numbers of the users the raise counts
//   7 run undone      u32 run serial, u32 users restored, u32 users left
//   8 count written   no payload: the run wrote the user count of its record 4
//   9 undo count      u32 run serial: an undo wrote the user count of the
//     written         run's last record 6
//  10 user done       i16 user number: the run made the change of its last
//                     record 2 for the user, and wrote its log entry
//  11 run ended       no payload: the run is complete; nothing finishes it
//                     again
//  12 user begun      i16 user number: the run is about to make the first
//                     change of its last record 2 for the user
//  13 run in order    no payload: the run writes record 12 before each user
//                     it changes (it follows the run's header)
//
// A run writes its header just before its first change. Before its pass it
// looks at the board without changing it and writes a user record for each
// user it means to weed (what will change and its before value); the pass
// writes another for a user only when the change it makes is not the one
// recorded (the board changed, or the operator answered), before it changes
// anything of that user; the last user record of a user in a run holds. Each
// user the pass changes gets record 10 once its change and its log entry are
// written, and record 12 right before the first of those changes. Then the
// index drops before the new index is renamed over the
// old one (only when entries are dropped), the user count before it is
// written, record 8 once it is written and record 11 at the run's end.
// Every record that covers a change is on the disk (the journal flushed)
// before the change is made: the header, the records of the look, a user
// record of the pass, the index drops and the user count each are followed
// by a flush; records 8 and 10 cover no change and wait for the next one.
// A record that says changes were made (7 to 11) reaches the disk only
// after them: before a journal flush that carries one, every board file
// written since its last flush (users.dat, email.hdr, shortmsg.dat, the
// log, Vellomar.dat) is flushed, and a file the program created gets its
// directory flushed with it; users.dat, email.hdr and shortmsg.dat and the
// log are so flushed before the new index is renamed over the old one (the
// index drops carry the users' records 10), Vellomar.dat before record 11.
//
// The journal's order is the truth of a run cut short: the run changes its
// users one after another, so a user with record 10 is done, a user with
// record 12 and without record 10 is the one in progress (begun when any of
// its changes is on the board), and every other user it recorded is
// untouched, whatever the board shows. Only a power failure can lose records
// 10 and 12, which wait unflushed: where the board proves it (a user after
// the last record 10 or 12 holds the run's after record exactly), each user
// after that record is begun when any of its changes is on the board. A run
// without record 13 (of version 3) is judged so throughout. A run without
// record 11 was cut short (killed, or stopped
// in its pass); the next run finishes it before its own first change, with
// records of the same run (2, 12 and 10 for each user it finishes or takes
// back, 3, 4 and 8 as the run would have written them, and 11), and a later index or count record
// of a run replaces an earlier one. A run whose header lacks kRunMarksItsEnd was written by a
// version that wrote neither record 10 nor 11: each of its user records is a user it began, and it
// counts as ended.
//
// An undo writes record 5 before it puts a user back, record 6 before it
// raises the count (flushed before the raise), record 9 once it has and
// record 7 at its end, both on the disk after the files the undo changed.
//
// Whether a count was written is read from records 8 and 9, never from the
// value the count holds now, which the board may have brought back to the
// before value by chance. A record 4 or a last record 6 without its record 8
// or 9 is one whose write may or may not have happened (the program was
// killed in between, or the journal is of version 1, which has neither
// record): then the count still holding the record's before value, where it
// was meant to change, says the write never happened.
//
// Version 3 is version 4 without records 12 and 13, version 2 is version 3
// without records 10 and 11, and version 1 is version 2 without records 8
// and 9; all are read the same. A run or an undo that opens an older journal
// to append to it rewrites it as version 4 first
// (through Harrowix.UNT, as when it is pruned), so a program that knows only
// an older version refuses the journal as a version it does not know rather
// than taking a newer record for damage.
//
// Each record is appended with one write, so a kill can cut only the last
// record short: a last record whose bytes end before its length says, and
// whose bytes are the start of a record as this program writes it (its type
// known, its length within the type's largest, every count there within its
// limit and adding up to that length) is a write that never completed: its
// changes were never made, and it is dropped. Anything else that does not
// read is damage: a record failing its checksum (the last one too), a length
// no record of its type has, a record of a type this version does not know,
// a version this program does not know.
//
// The lists of a record hold at most what one run can give them
// (kMostMailPerUser, kMostMessagesPerUser, kMostDroppedEntries), and the
// writer refuses a record beyond them; so no record is longer than
// kLargestRecord (2,949,179 bytes, the index drops of 65,536 entries).
//
// The journal is read frame by frame, a block at a time (kFrameReadBlock),
// holding one block or one record of a known type, never more than
// kLargestRecord; a record of an unknown type or longer than its type can be
// is judged without being held. So reading costs memory of that order
// whatever the file's size, besides what the runs' records say. The
// largest journal, kLargestJournal (24,846,016,296 bytes), is then only a
// bound of sense: kKeptRuns runs of the largest run a board of
// kMostUsersPerRun (32,768) users can make, each undone once; a longer file
// is refused unread. The runs that changed no user kept between them add a
// header each, far within that.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bbsfiles/last_run_file.h"
#include "bbsfiles/layouts.h"

namespace harrowix {

// The file header.
constexpr char kJournalMagic[] = "HXUNDO";
constexpr size_t kJournalMagicSize = 6;
constexpr uint16_t kUndoJournalVersion = 4;
// The oldest version this program reads.
constexpr uint16_t kOldestJournalVersion = 1;
constexpr size_t kJournalHeaderSize = kJournalMagicSize + 2;

// The frame around each payload: type and length before it, checksum after.
constexpr size_t kFrameHeaderSize = 1 + 4;
constexpr size_t kFrameChecksumSize = 4;
constexpr size_t kFrameOverhead = kFrameHeaderSize + kFrameChecksumSize;

enum RecordType : uint8_t {
  kRunHeaderRecord = 1,
  kUserRecord = 2,
  kIndexRecord = 3,
  kCountRecord = 4,
  kUndoUserRecord = 5,
  kUndoCountRecord = 6,
  kRunUndoneRecord = 7,
  kCountWrittenRecord = 8,
  kUndoCountWrittenRecord = 9,
  kUserDoneRecord = 10,
  kRunEndedRecord = 11,
  kUserBegunRecord = 12,
  kRunInOrderRecord = 13,
};

// The records that say changes were made (7 to 11), as opposed to what a
// change is about to be: the files written before one are flushed before
// the journal flush that carries it.
constexpr bool completesChanges(uint8_t type) {
  return type == kRunUndoneRecord || type == kCountWrittenRecord ||
         type == kUndoCountWrittenRecord || type == kUserDoneRecord || type == kRunEndedRecord;
}

// Of those, the ones a run or an undo writes a few of (all but record 10,
// one per user): the files written before one are flushed before it is
// even appended, since the kernel may write the journal back first.
constexpr bool sealsChanges(uint8_t type) {
  return completesChanges(type) && type != kUserDoneRecord;
}

// The option bits of a run header.
constexpr uint8_t kOptionVerbose = 0x01;
constexpr uint8_t kOptionAsk = 0x02;
constexpr uint8_t kOptionOverride = 0x04;
constexpr uint8_t kOptionPlainLog = 0x08;
constexpr uint8_t kOptionLogGiven = 0x10;
constexpr uint8_t kOptionGuardDaysGiven = 0x20;
// Not an option: Harrowix.DAT was too long to keep, and is not put back.
constexpr uint8_t kLastRunNotKept = 0x40;
// Not an option: the run writes records 10 and 11.
constexpr uint8_t kRunMarksItsEnd = 0x80;

// In a user record's mail header numbers: the mark was already set.
constexpr uint32_t kMailWasMarked = 0x80000000u;

// The sizes of the items of the records' lists.
constexpr size_t kMailItemSize = 4;
constexpr size_t kMessageItemSize = 4 + 1 + 2;
constexpr size_t kDroppedItemSize = 4 + 2 + userindex::kRecordSize;
constexpr size_t kUserItemSize = 2;

// The runs that weeded or protected anyone that the journal keeps at least.
constexpr size_t kKeptRuns = 16;

// The most a record's lists hold: the users of one run (user numbers are
// 16-bit), the mail headers and short messages of one user, the index
// entries one run drops (two for each user).
constexpr size_t kMostUsersPerRun = static_cast<size_t>(user::kMostRecords);
constexpr size_t kMostMailPerUser = 4096;
constexpr size_t kMostMessagesPerUser = 1024;
constexpr size_t kMostDroppedEntries = 2 * kMostUsersPerRun;

// One list of a payload: a count (or a length) of `countSize` bytes, then at
// most `most` items of `itemSize` bytes.
struct PayloadList {
  size_t countSize = 0;  // 0: no list
  size_t itemSize = 0;
  size_t most = 0;
};

// What a payload is made of: `fixed` bytes, then its lists one after another.
struct PayloadShape {
  bool known = false;
  size_t fixed = 0;
  PayloadList lists[3] = {};

  constexpr size_t largest() const {
    size_t n = fixed;
    for (const PayloadList& l : lists)
      n += l.countSize + l.itemSize * l.most;
    return n;
  }
};

// The shape of each record type's payload, as the list above gives them.
constexpr PayloadShape payloadShape(uint8_t type) {
  switch (type) {
    case kRunHeaderRecord:
      return {true, 4 + 2 + 2 + 1 + 2, {{1, 1, 255}, {2, 1, 65535}, {4, 1, kLastRunContentsKept}}};
    case kUserRecord:
      return {true,
              2 + 8 + 8 + 1 + 1,
              {{4, kMailItemSize, kMostMailPerUser}, {4, kMessageItemSize, kMostMessagesPerUser}}};
    case kIndexRecord:
      return {true,
              4,
              {{4, kDroppedItemSize, kMostDroppedEntries}, {4, 1, userindex::kRecordSize - 1}}};
    case kCountRecord:
      return {true, 2 + 2, {}};
    case kUndoUserRecord:
      return {true, 4 + 2, {}};
    case kUndoCountRecord:
      return {true, 4 + 2 + 2, {{4, kUserItemSize, kMostUsersPerRun}}};
    case kRunUndoneRecord:
      return {true, 4 + 4 + 4, {}};
    case kCountWrittenRecord:
      return {true, 0, {}};
    case kUndoCountWrittenRecord:
      return {true, 4, {}};
    case kUserDoneRecord:
      return {true, 2, {}};
    case kRunEndedRecord:
      return {true, 0, {}};
    case kUserBegunRecord:
      return {true, 2, {}};
    case kRunInOrderRecord:
      return {true, 0, {}};
    default:
      return {};
  }
}

// The longest whole record of a type, frame and all.
constexpr size_t largestRecord(uint8_t type) {
  return kFrameOverhead + payloadShape(type).largest();
}

// The longest record of any type: the index drops.
constexpr size_t kLargestRecord = largestRecord(kIndexRecord);

// The most one run and its undo write: its header and record 13; per user a
// record of the look, one of the pass and one of the run that finished it,
// record 12 of each and record 10; its index drops and its count twice (the
// run's own and those of the run that finished it) with the count's note and
// its end; an undo record of each user, the count raised with its note and
// the end of the undo.
constexpr uint64_t kLargestRun =
    largestRecord(kRunHeaderRecord) + largestRecord(kRunInOrderRecord) +
    uint64_t{kMostUsersPerRun} *
        (3 * largestRecord(kUserRecord) + 2 * largestRecord(kUserBegunRecord) +
         largestRecord(kUserDoneRecord) + largestRecord(kUndoUserRecord)) +
    2 * (largestRecord(kIndexRecord) + largestRecord(kCountRecord)) +
    largestRecord(kCountWrittenRecord) + largestRecord(kRunEndedRecord) +
    largestRecord(kUndoCountRecord) + largestRecord(kUndoCountWrittenRecord) +
    largestRecord(kRunUndoneRecord);

// The longest journal the program can write, 24,846,016,296 bytes; a longer
// one is refused unread. A bound of sense, not of memory: the journal is
// read a block at a time.
constexpr uint64_t kLargestJournal = kJournalHeaderSize + kKeptRuns * kLargestRun;

}  // namespace harrowix
