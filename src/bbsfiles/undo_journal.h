// The undo journal, Harrowix.UND in the data directory: what each run changed,
// written before the change, so that harrowix-undo can put it back.
//
// Format, version 1. Every number is little-endian; i16 is signed, u8/u16/u32/
// u64 unsigned. A string is its length (u8 or u16, as named) and its bytes.
//
//   file header   "HXUNDO" (6 bytes), u16 version
//   records       each: u8 type, u32 payload length, payload,
//                 u32 CRC-32 of the type, the length and the payload
//
// Records of types 2 to 4 belong to the run whose header comes last before
// them; records of types 5 to 7 name their run by its serial number.
//
//   1 run header      u32 serial (1, 2, ... in the order of the runs), i16 day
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
//                     dropped: u32 position in the old index, i16 user number
//                     of the nearest entry before it that stayed (kNoAnchor:
//                     none), 39 bytes of the entry; u32 length and the bytes
//                     after the old index's last whole entry
//   4 user count      i16 before, i16 after
//   5 undo of a user  u32 run serial, i16 user number: an undo is about to put
//                     the user back
//   6 undo count      u32 run serial, i16 before, i16 after, u32 count and the
//                     i16 numbers of the users the raise counts
//   7 run undone      u32 run serial, u32 users restored, u32 users left
//
// A run writes its header just before its first change, one user record per
// user before it changes anything of that user, the index drops before the
// new index is renamed over the old one and the user count before it is
// written. A last record cut short (its length reaches past the end of the
// file) or failing its checksum is a write that never completed: its changes
// were never made, and it is dropped. Any other record that fails is damage,
// and so is a version this program does not know.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/fatal_stop.h"
#include "bbsfiles/env.h"
#include "bbsfiles/file_names.h"
#include "bbsfiles/layouts.h"
#include "bbsfiles/user_index.h"

namespace harrowix {

constexpr uint16_t kUndoJournalVersion = 1;
// The runs that weeded or protected anyone that the journal keeps at least.
constexpr size_t kKeptRuns = 16;

constexpr uint8_t kOptionVerbose = 0x01;
constexpr uint8_t kOptionAsk = 0x02;
constexpr uint8_t kOptionOverride = 0x04;
constexpr uint8_t kOptionPlainLog = 0x08;
constexpr uint8_t kOptionLogGiven = 0x10;
constexpr uint8_t kOptionGuardDaysGiven = 0x20;
// Not an option: Harrowix.DAT was too long to keep, and is not put back.
constexpr uint8_t kLastRunNotKept = 0x40;

constexpr uint32_t kMailWasMarked = 0x80000000u;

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

struct UserChange {
  int16_t user = 0;
  uint64_t digestBefore = 0;
  uint64_t digestAfter = 0;
  uint8_t guardBitsSet = 0;
  uint8_t statusBitsSet = 0;
  std::vector<MarkedMail> mail;
  std::vector<EmptiedMessage> messages;
  bool weeded() const { return (statusBitsSet & user::kDeletedBit) != 0; }
};

struct CountChange {
  int16_t before = 0;
  int16_t after = 0;
};

struct UndoCount {
  CountChange count;
  std::vector<int16_t> users;
};

// One run as the journal holds it, with what undos have done to it.
struct JournalRun {
  RunHeader header;
  std::vector<UserChange> users;
  std::optional<IndexDrops> index;
  std::optional<CountChange> count;
  std::vector<int16_t> undoBegun;  // users an undo began to put back
  std::vector<UndoCount> undoCounts;
  bool undone = false;
  uint32_t usersRestored = 0;
  uint32_t usersLeft = 0;
  // Where the run's header starts in the file.
  int64_t offset = 0;

  // A run that weeded or protected anyone; the others only rewrote
  // Harrowix.DAT.
  bool changedUsers() const { return !users.empty(); }
  size_t weededCount() const;
  size_t protectedCount() const;
};

struct Journal {
  bool exists = false;
  std::vector<JournalRun> runs;  // oldest first
  int64_t validBytes = 0;        // the file header and every whole record
  bool tornTail = false;         // bytes after them: a write cut short
  uint32_t lastSerial() const { return runs.empty() ? 0 : runs.back().header.serial; }
};

// The whole records of each kind, as appended to the journal.
std::vector<uint8_t> encodeRunHeader(const RunHeader& header);
std::vector<uint8_t> encodeUserChange(const UserChange& change);
std::vector<uint8_t> encodeIndexDrops(const IndexDrops& drops);
std::vector<uint8_t> encodeUserCount(const CountChange& count);
std::vector<uint8_t> encodeUndoUser(uint32_t serial, int16_t user);
std::vector<uint8_t> encodeUndoCount(uint32_t serial, const UndoCount& count);
std::vector<uint8_t> encodeRunUndone(uint32_t serial, uint32_t restored, uint32_t left);

// Reads a journal from its bytes; false for damage or an unknown version
// (`*version` then holds the version found, or 0).
bool parseJournal(const std::vector<uint8_t>& bytes, Journal* journal, uint16_t* version);

// Reads the journal at `path` (as built); a missing file is an empty journal.
// A journal that cannot be read or is damaged stops with "Error reading
// Harrowix.UND!".
Journal readJournal(Env& env, const std::string& path);

// The journal opened to append to it, by a run or an undo. Each append is one
// write; finish() flushes the file to disk and closes it, and a journal left
// open is flushed when it goes away, so a stopped run's records reach the disk
// too.
class JournalFile {
 public:
  JournalFile(Env& env, std::string path) : env_(env), path_(std::move(path)) {}
  ~JournalFile();
  JournalFile(const JournalFile&) = delete;
  JournalFile& operator=(const JournalFile&) = delete;

  // Reads the journal, rewrites it through the temporary file when it ends in
  // a torn record or (with `pruneForNewRun`) holds more than kKeptRuns runs
  // that changed users, the oldest dropped, and opens it for appending,
  // created when missing. Returns the journal as it is then.
  const Journal& open(bool pruneForNewRun);
  bool isOpen() const { return file_ != nullptr; }
  const Journal& journal() const { return journal_; }
  // Writes the record at the end of the journal.
  void append(const std::vector<uint8_t>& record);
  void finish();

 private:
  // Replaces the journal by its file header and its whole records from
  // `keepFrom` (or the first) on; `bytes` become the new contents.
  void rewrite(std::vector<uint8_t>& bytes, int64_t keepFrom);

  Env& env_;
  std::string path_;
  std::string resolved_;
  Journal journal_;
  std::unique_ptr<File> file_;
};

// The stops of the journal.
[[noreturn]] void stopWritingJournal(StopOp op, const std::string& path, int error);
[[noreturn]] void stopReadingJournal(StopOp op, const std::string& path, int error);

}  // namespace harrowix
