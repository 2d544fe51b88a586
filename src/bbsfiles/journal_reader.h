// Reading the undo journal: its frames assembled into the runs they record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/fatal_stop.h"
#include "bbsfiles/env.h"
#include "bbsfiles/journal_frame.h"
#include "bbsfiles/journal_records.h"
#include "bbsfiles/user_index.h"

namespace harrowix {

// One run as the journal holds it, with what undos have done to it.
struct JournalRun {
  RunHeader header;
  // The users it recorded, in the order first recorded, each by its last
  // record; for a run that marks its end, also those it may not have begun.
  std::vector<UserChange> users;
  // The last index drops and count it recorded.
  std::optional<IndexDrops> index;
  std::optional<CountChange> count;
  bool countWritten = false;  // its record 8: the count was written
  bool ended = false;         // its record 11, or a run that writes none
  bool inOrder = false;       // its record 13: it writes record 12
  // The user (an index into `users`) its last record 10 or 12 names; -1
  // when it has none.
  int lastMarked = -1;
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
  // The users it surely changed, weeded and protected: those with record 10
  // (a user whose weeding a later run took back changes nothing).
  size_t weededCount() const;
  size_t protectedCount() const;
  // Whether the run writes records 10 and 11, as this version does.
  bool marksItsEnd() const { return (header.options & kRunMarksItsEnd) != 0; }
  UserChange* userChange(int16_t user);
};

struct Journal {
  bool exists = false;
  uint16_t version = 0;          // of the file header; 0 without one
  std::vector<JournalRun> runs;  // oldest first
  int64_t validBytes = 0;        // the file header and every whole record
  bool tornTail = false;         // bytes after them: a write cut short
  uint32_t lastSerial() const { return runs.empty() ? 0 : runs.back().header.serial; }
};

// Why bytes hold no journal this version can read.
enum class JournalFault {
  kNone,
  kDamaged,         // not as this program writes a journal, nor a write cut short
  kUnknownVersion,  // a file header of a version this program does not know
  kUnknownRecord,   // a whole record with a good checksum, of a type it does not know
  kReadFailed,      // a read of the bytes failed
};

// Reads a journal from `source`, which gives the file's bytes from the first
// on, frame by frame, `block` bytes at a time: what it holds besides the
// runs' records is one block, or one record when that is longer. False when
// the bytes hold no journal this version can read (`*fault`, when asked,
// says why; `*version` holds the version found, or 0). Damage besides what
// the frames show: a run header whose serial is not greater than the one
// before it, a record of a run before any run header, a record of an undo
// that names a run the journal has not had before it (one older than the
// first run there is of a run dropped from the journal, and goes with it).
bool readJournalFrom(ByteSource& source, Journal* journal, uint16_t* version,
                     JournalFault* fault = nullptr, size_t block = kFrameReadBlock);

// readJournalFrom on the bytes of a buffer.
bool parseJournal(const std::vector<uint8_t>& bytes, Journal* journal, uint16_t* version,
                  JournalFault* fault = nullptr);

// Reads the journal at `path` (as built); a missing file is an empty journal.
// A journal that cannot be read, is no regular file, is longer than
// kLargestJournal or is damaged stops with "Error reading Harrowix.UND!".
Journal readJournal(Env& env, const std::string& path);

// The step of readJournal for the journal file: reads the journal at
// `resolved` into `*journal`, or returns false when it does not exist. What
// the path names is asked before it is opened, so a FIFO is never opened
// (that would wait for a writer) and a device never read; the bytes read are
// those the file's status gives when it is opened. With `opened`, the file
// is handed back open, for a copy of its records.
bool readJournalFile(Env& env, const std::string& resolved, Journal* journal,
                     std::unique_ptr<File>* opened = nullptr);

[[noreturn]] void stopReadingJournal(StopOp op, const std::string& path, int error);

}  // namespace harrowix
