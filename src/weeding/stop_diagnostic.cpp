/*
 * Builds the text that tells why a run stopped, from the stop's file, operation, path and system
 * error. describeStop first tries journalLine when the file is the undo journal and takes its line
 * unless it is empty; otherwise a switch on the operation picks the wording, with openHint adding
 * advice for two of the files and notAFileText naming what the path turned out to be. An operation
 * without wording here ends in the stop's own message. The text is returned to the caller, not
 * printed.
 */
#include "weeding/stop_diagnostic.h"

#include "bbsfiles/journal_format.h"
#include "console/diagnostics.h"
#include "console/interrupts.h"

namespace harrowix {

namespace {

// The hint is appended straight after the system's reason, so it brings its own "; ", and a file
// without a hint must give an empty string.
std::string openHint(StopFile file, const std::string& path, const std::string& program) {
  switch (file) {
    case StopFile::kLastRun:
      return "; an empty file is a valid first last-run file (touch " + path + ")";
    case StopFile::kConfig:
      return "; " + program + " runs in the board's directory, the one that holds Vellomar.dat";
    default:
      return "";
  }
}

// The lines of the undo journal's own stops; empty for the others.
std::string journalLine(StopOp op, const std::string& path) {
  switch (op) {
    case StopOp::kTooLarge:
      return path + " is larger than a journal can be (" + std::to_string(kLargestJournal) +
             " bytes)";
    case StopOp::kDamaged:
      return path +
             " is damaged: a record fails its checksum or its length, or it is not an undo "
             "journal; move it away to run without the undo of the earlier runs";
    case StopOp::kUnknownVersion:
      return path + " is an undo journal of a version this program does not know";
    case StopOp::kUnknownRecord:
      return path + " holds a record of a type this program does not know";
    // The limits come from the journal's own constants, so the message follows them when they
    // change.
    case StopOp::kRecordTooLarge:
      return "a record for " + path + " would hold more than a journal record can: more than " +
             std::to_string(kMostMailPerUser) + " mail headers or " +
             std::to_string(kMostMessagesPerUser) + " short messages of one user, or " +
             std::to_string(kMostDroppedEntries) +
             " index entries dropped; what it covers was not changed";
    // Empty sends describeStop on to its general switch, which is how a journal that cannot be
    // opened, read or locked still gets a line.
    default:
      return "";
  }
}

// What a path names that is no regular file.
const char* notAFileText(StopOp op) {
  switch (op) {
    case StopOp::kIsFifo:
      return " is a FIFO, not a file";
    case StopOp::kIsCharacterDevice:
      return " is a character device, not a file";
    case StopOp::kIsBlockDevice:
      return " is a block device, not a file";
    // Serves kNotAFile, the one operation describeStop passes here that has no case of its own.
    default:
      return " is not a file";
  }
}

}  // namespace

std::string describeStop(const FatalStop& stop, size_t usersWeeded, const std::string& program) {
  const std::string& path = stop.path();
  const std::string reason = systemReason(stop.error());
  // This has to come before the switch: there kTooLarge speaks of user records and kDamaged has no
  // wording, so a journal stop would get the wrong line or a plain one.
  if (stop.kind().file == StopFile::kUndoJournal) {
    const std::string line = journalLine(stop.kind().op, path);
    if (!line.empty()) return line;
  }
  switch (stop.kind().op) {
    case StopOp::kOpen:
      return "cannot open " + path + ": " + reason + openHint(stop.kind().file, path, program);
    case StopOp::kRead:
      return "cannot read " + path + ": " + reason;
    case StopOp::kWrite:
      return "cannot write " + path + ": " + reason;
    case StopOp::kPosition:
      return "cannot get or set the position in " + path + ": " + reason;
    case StopOp::kSync:
      return "cannot flush " + path + " to disk: " + reason;
    case StopOp::kLock:
      return "another run holds " + path;
    case StopOp::kRename:
      // A journal rename reaches this point because journalLine has no case for it.
      if (stop.kind().file == StopFile::kUndoJournal)
        return "cannot rename the rewritten undo journal over " + path + ": " + reason;
      return "cannot rename the new index over " + path + ": " + reason;
    // User numbers are int16_t and end at 32767. The ending depends on usersWeeded: with 0 it says
    // nothing was weeded, with 5 that the index and count agree with those users.
    case StopOp::kTooLarge:
      return path +
             " holds more than 32768 records: user numbers past 32767 would name other "
             "users" +
             (usersWeeded > 0 ? "; the users before them were weeded, and the index "
                                "and the user count agree with them"
                              : "; nothing was weeded");
    case StopOp::kTooShort:
      return path + " is too short: it must hold one whole configuration record";
    case StopOp::kInterrupted: {
      const std::string by = std::string("interrupted by ") + signalName(interruptSignal());
      // Zero is answered first, so the plural below only has to tell 1 ("1 user") from more ("2
      // users").
      if (usersWeeded == 0) return by + "; no user was weeded";
      return by + " after " + std::to_string(usersWeeded) +
             (usersWeeded == 1 ? " user" : " users") +
             " weeded; the index and the user count agree with them";
    }
    case StopOp::kNoAnswer:
      return "no answer: end of input";
    case StopOp::kDateTooLate:
      return "the system date lies past 18 September 2074, the last day the board's 16-bit day "
             "numbers can hold; nothing was changed";
    // For the undo journal these were answered by journalLine above; with another file they leave
    // the switch for the plain message.
    case StopOp::kDamaged:
    case StopOp::kUnknownVersion:
    case StopOp::kUnknownRecord:
    case StopOp::kRecordTooLarge:
      break;
    case StopOp::kIsFifo:
    case StopOp::kIsCharacterDevice:
    case StopOp::kIsBlockDevice:
    case StopOp::kNotAFile:
      return path + notAFileText(stop.kind().op);
    case StopOp::kNone:
      break;
  }
  return plainStopMessage(stop.what());
}

}  // namespace harrowix
