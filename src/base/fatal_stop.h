// The one way a checked failure ends a run: the stop is thrown up to the
// program's entry, which writes its message, lets every open file close on
// the way out, and ends with exit status 1. Beside the exact message text a
// stop says what kind it is (which file, which operation), the path as
// resolved (as built when nothing matched) and the system's error number, so
// callers switch on the kind rather than search the text.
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
  kUnknownRecord,   // the file holds a record of a type the program does not know
  kRecordTooLarge,  // a record would hold more than the file's format allows
  // The path names no regular file but one of these.
  kIsFifo,
  kIsCharacterDevice,
  kIsBlockDevice,
  kNotAFile,  // a socket, or what else a status can name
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

class FatalStop : public std::runtime_error {
 public:
  explicit FatalStop(const std::string& message, StopKind kind = {}, std::string path = {},
                     int error = 0)
      : std::runtime_error(message), kind_(kind), path_(std::move(path)), error_(error) {}
  StopKind kind() const { return kind_; }
  // The path the program looked for; empty for a stop that is not a file's.
  const std::string& path() const { return path_; }
  // The system's error number of the failed call; 0 when there was none.
  int error() const { return error_; }

 private:
  StopKind kind_;
  std::string path_;
  int error_;
};

// A stop whose text has already been shown (the usage text, an abort at the
// date prompt): exit status 1, nothing more written.
class QuietStop : public std::exception {
 public:
  const char* what() const noexcept override { return "stopped"; }
};

// A stop's message without its bells and line ends, for a line of its own.
std::string plainStopMessage(const std::string& message);

[[noreturn]] void fatalStop(const std::string& message, StopKind kind = {},
                            const std::string& path = {}, int error = 0);

}  // namespace harrowix
