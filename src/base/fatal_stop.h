// The one way a checked failure ends a program: the stop is thrown up to the
// program's shell, which shows it, lets every open file close on the way out,
// and ends with exit status 1. A stop says what kind it is (which file, which
// operation), the path as resolved (as built when nothing matched) and the
// system's error number; its texts come from the catalogue of stops
// (stop_catalogue.h), so callers switch on the kind rather than search a text.
#pragma once

#include <stdexcept>
#include <string>

namespace harrowix {

// The file a stop concerns.
enum class StopFile {
  kNone,           // not a file stop: an interrupt, the end of input
  kConfig,         // Vellomar.dat
  kUsers,          // users.dat
  kMail,           // email.hdr
  kShortMessages,  // shortmsg.dat
  kIndex,          // users.idx
  kIndexTemp,      // users.tmp, the new index
  kLastRun,        // Harrowix.DAT
  kLastRunTemp,    // Harrowix.NEW, the new Harrowix.DAT
  kLog,            // the activity log
  kUndoJournal,    // Harrowix.UND, or the temporary file it is rewritten through
};

// What failed.
enum class StopOp {
  kNone,
  kOpen,
  kRead,
  kWrite,
  kPosition,  // a position query or positioning
  kSync,
  kLock,  // another run holds the file
  kRename,
  kTooShort,  // the file holds less than a whole record
  // The file holds more records than 16-bit numbers can name (users.dat),
  // more than the program can have written (Harrowix.UND).
  kTooLarge,
  kInterrupted,
  kNoAnswer,        // the input ended while an answer was awaited
  kDateTooLate,     // the system date lies past the last day the board can hold
  kDamaged,         // the file's bytes are not what the program writes there
  kUnknownVersion,  // the file is of a version the program does not know
  kUsage,           // the usage text has been shown
  kAborted,         // the operator answered N at the date prompt
  kUnknownRecord,   // the file holds a record of a type the program does not know
  kRecordTooLarge,  // a record would hold more than the file's format allows
  // The path names no regular file but one of these.
  kIsFifo,
  kIsCharacterDevice,
  kIsBlockDevice,
  kNotAFile,     // a socket, or what else a status can name
  kIsLink,       // a temporary file to be made is a symbolic link
  kOutOfMemory,  // an allocation failed (std::bad_alloc)
  // A symbolic link on the path of a file to be written is not followed:
  // its owner is neither root nor the owner of the file it leads to, or it
  // leads to no file.
  kLinkOfOtherOwner,
  kLinkToNothing,
  // The board's account could not be taken: its groups, its group ids, its
  // user ids (the path is "<user>:<group>").
  kSetGroups,
  kSetGroupIds,
  kSetUserIds,
  // The run would weed more users than --max-weed lets it (the path is
  // what it would weed and the cap, in words).
  kOverWeedCap,
};

struct StopKind {
  StopFile file = StopFile::kNone;
  StopOp op = StopOp::kNone;
};

inline bool operator==(StopKind a, StopKind b) {
  return a.file == b.file && a.op == b.op;
}
inline bool operator!=(StopKind a, StopKind b) {
  return !(a == b);
}

// Which side of its work the program was on, where the board words one
// operation on one file in two ways: the position asked for (read) rather
// than set, the undo journal read rather than written, users.idx rebuilt
// (written) rather than walked; and where a hint of the line on standard
// error fits one side only: Vellomar.dat and Harrowix.DAT opened to be read
// at the start rather than to be written later.
enum class StopSide { kAny, kReading, kWriting };

class FatalStop : public std::runtime_error {
 public:
  // A stop of `kind` with the catalogue's message.
  explicit FatalStop(StopKind kind, std::string path = {}, int error = 0,
                     StopSide side = StopSide::kAny);
  StopKind kind() const { return kind_; }
  // The path the program looked for; empty for a stop that is not a file's
  // (the subject of the few that name one in words: an account, a cap).
  const std::string& path() const { return path_; }
  // The system's error number of the failed call; 0 when there was none.
  int error() const { return error_; }
  StopSide side() const { return side_; }

 protected:
  // A stop of no kind with a text of its own, for what only stands in for a
  // stop (a test's "no stop").
  explicit FatalStop(const std::string& text) : std::runtime_error(text), error_(0) {}

 private:
  StopKind kind_;
  std::string path_;
  int error_;
  StopSide side_ = StopSide::kAny;
};

[[noreturn]] void fatalStop(StopKind kind, const std::string& path = {}, int error = 0,
                            StopSide side = StopSide::kAny);

}  // namespace harrowix
