#include "base/stop_catalogue.h"

#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <utility>

#include "base/file_names.h"

namespace harrowix {

namespace {

// A row of the messages: any file (or operation) where it has none, any
// side unless it names one. The first row that matches gives the message;
// "{name}" stands for the file as the messages spell it (file_names.h).
struct MessageRow {
  std::optional<StopFile> file;
  std::optional<StopOp> op;
  StopSide side;
  const char* message;
};

constexpr char kRebuildFailed[] = "\a\nError rebuilding user index!\a";
constexpr char kAccountFailed[] = "\a\nCould not work as the board's account!\a";

constexpr MessageRow kMessages[] = {
    {StopFile::kNone, StopOp::kInterrupted, StopSide::kAny, "\a\nInterrupted!\a"},
    {StopFile::kNone, StopOp::kNoAnswer, StopSide::kAny, "\a\nNo answer: end of input!\a"},
    {StopFile::kNone, StopOp::kDateTooLate, StopSide::kAny,
     "\a\nSystem date is past 9/18/174, the last date the board can hold!\a"},
    {StopFile::kNone, StopOp::kUsage, StopSide::kAny, ""},
    {StopFile::kNone, StopOp::kAborted, StopSide::kAny, ""},
    // No message of the board's programs: standard error alone tells it.
    {StopFile::kNone, StopOp::kOutOfMemory, StopSide::kAny, ""},
    {StopFile::kNone, StopOp::kOverWeedCap, StopSide::kAny, ""},
    {StopFile::kNone, StopOp::kSetGroups, StopSide::kAny, kAccountFailed},
    {StopFile::kNone, StopOp::kSetGroupIds, StopSide::kAny, kAccountFailed},
    {StopFile::kNone, StopOp::kSetUserIds, StopSide::kAny, kAccountFailed},
    {StopFile::kConfig, StopOp::kTooShort, StopSide::kAny, "\a\n{name} is too short!\a"},
    {StopFile::kConfig, StopOp::kWrite, StopSide::kAny, "\n\aError Saving {name}!\a"},
    {StopFile::kUsers, StopOp::kLock, StopSide::kAny, "\a\n{name} is in use by another run!\a"},
    {StopFile::kUsers, StopOp::kWrite, StopSide::kAny, "\n\aError Saving user record!\a"},
    {StopFile::kUsers, StopOp::kTooLarge, StopSide::kAny,
     "\a\n{name} holds more than 32768 records!\a"},
    {StopFile::kMail, StopOp::kWrite, StopSide::kAny, "\n\aError Saving email record!\a"},
    {StopFile::kShortMessages, StopOp::kWrite, StopSide::kAny,
     "\n\aError Saving Shortmsg record!\a"},
    // Every failure of the rebuild and of the entries put back, but a read
    // and the walk's own positioning.
    {StopFile::kIndex, std::nullopt, StopSide::kWriting, kRebuildFailed},
    {StopFile::kIndexTemp, std::nullopt, StopSide::kAny, kRebuildFailed},
    {StopFile::kLastRun, StopOp::kOpen, StopSide::kAny, "\a\nError Opening .DAT file!\a"},
    {StopFile::kLastRunTemp, StopOp::kOpen, StopSide::kAny, "\a\nError Opening .DAT file!\a"},
    {StopFile::kLog, StopOp::kOpen, StopSide::kAny, "\a\nError Opening Log file!\a"},
    {StopFile::kUndoJournal, std::nullopt, StopSide::kReading, "\a\nError reading {name}!\a"},
    {StopFile::kUndoJournal, std::nullopt, StopSide::kWriting, "\a\nError writing {name}!\a"},
    {std::nullopt, StopOp::kOpen, StopSide::kAny, "\a\nCould not open {name}!\a"},
    // A read that failed, as opposed to one that found the end of the file.
    {std::nullopt, StopOp::kRead, StopSide::kAny, "\a\nError reading {name}!\a"},
    {std::nullopt, StopOp::kPosition, StopSide::kReading, "\a\nError Getting File Marker!\a"},
    {std::nullopt, StopOp::kPosition, StopSide::kAny, "\a\nError Setting File Marker!\a"},
};

// The file as the messages spell it.
const char* messageName(StopFile file) {
  switch (file) {
    case StopFile::kConfig:
      return kConfigFileName;
    case StopFile::kUsers:
      return kUserFileShownName;
    case StopFile::kMail:
      return kMailHeaderShownName;
    case StopFile::kShortMessages:
      return kShortMessageShownName;
    case StopFile::kIndex:
      return kUserIndexShownName;
    case StopFile::kIndexTemp:
      return kIndexTempName;
    case StopFile::kLastRun:
      return kLastRunFileName;
    case StopFile::kLastRunTemp:
      return kLastRunTempName;
    case StopFile::kLog:
      return "the activity log";
    case StopFile::kUndoJournal:
      return kUndoJournalName;
    case StopFile::kNone:
      break;
  }
  return "a file";
}

// A row of the standard-error forms, by file (any where it has none) and
// operation; a row with a side or an error number holds only for that one,
// so a hint is given only where it is the cause. "{path}", "{reason}",
// "{program}", "{signal}" and "{progress}" are filled in; "{progress}" ends
// the line of every stop that can come after users were weeded.
struct LineRow {
  std::optional<StopFile> file;
  StopOp op;
  const char* form;
  StopSide side = StopSide::kAny;
  int error = 0;
};

constexpr LineRow kLines[] = {
    {StopFile::kLastRun, StopOp::kOpen,
     "cannot open {path}: {reason}; an empty file is a valid first last-run file (touch "
     "{path}){progress}",
     StopSide::kReading, ENOENT},
    {StopFile::kConfig, StopOp::kOpen,
     "cannot open {path}: {reason}; {program} runs in the board's directory, the one that holds "
     "Vellomar.dat{progress}",
     StopSide::kReading, ENOENT},
    {StopFile::kUndoJournal, StopOp::kRename,
     "cannot rename the rewritten undo journal over {path}: {reason}{progress}"},
    {StopFile::kLastRun, StopOp::kRename,
     "cannot rename the new last-run file over {path}: {reason}{progress}"},
    {StopFile::kLog, StopOp::kWrite, "cannot write to the activity log {path}: {reason}"},
    {StopFile::kUsers, StopOp::kTooLarge,
     "{path} holds more than 32768 records: user numbers past 32767 would name other "
     "users{progress}"},
    {StopFile::kConfig, StopOp::kTooShort,
     "{path} is too short: it must hold one whole configuration record{progress}"},
    {StopFile::kUndoJournal, StopOp::kDamaged,
     "{path} is damaged: a record fails its checksum or its length, or names a run or a user "
     "there cannot be, or it is not an undo journal; move it away to run without the undo of "
     "the earlier runs"},
    {StopFile::kUndoJournal, StopOp::kUnknownVersion,
     "{path} is an undo journal of a version this program does not know"},
    {StopFile::kUndoJournal, StopOp::kUnknownRecord,
     "{path} holds a record of a type this program does not know"},
    // The journal's limits (journal_format.h: kLargestJournal, and the most
    // a record lists), as its tests check them.
    {StopFile::kUndoJournal, StopOp::kTooLarge,
     "{path} is larger than a journal can be (37224980408 bytes)"},
    {StopFile::kUndoJournal, StopOp::kRecordTooLarge,
     "a record for {path} would hold more than a journal record can: more than 4096 mail "
     "headers or 1024 short messages of one user, or 65536 index entries dropped; what it "
     "covers was not changed{progress}"},
    {std::nullopt, StopOp::kIsFifo, "{path} is a FIFO, not a file{progress}"},
    {std::nullopt, StopOp::kIsCharacterDevice,
     "{path} is a character device, not a file{progress}"},
    {std::nullopt, StopOp::kIsBlockDevice, "{path} is a block device, not a file{progress}"},
    {std::nullopt, StopOp::kNotAFile, "{path} is not a file{progress}"},
    {std::nullopt, StopOp::kIsLink,
     "{path} is a symbolic link: a temporary file is never written through a link; remove "
     "it{progress}"},
    {std::nullopt, StopOp::kLinkOfOtherOwner,
     "{path}: a symbolic link owned by neither root nor the owner of what it leads to, not "
     "followed; the file's owner may link it, else remove the link{progress}"},
    {std::nullopt, StopOp::kLinkToNothing,
     "{path}: a symbolic link that leads to no file; no file is made through a link, remove "
     "it{progress}"},
    {std::nullopt, StopOp::kSetGroups,
     "cannot take the groups of {path}, the owner of the board's directory: {reason}; "
     "--as-root keeps root{progress}"},
    {std::nullopt, StopOp::kSetGroupIds,
     "cannot take the group of {path}, the owner of the board's directory: {reason}; "
     "--as-root keeps root{progress}"},
    {std::nullopt, StopOp::kSetUserIds,
     "cannot work as {path}, the owner of the board's directory: {reason}; --as-root keeps "
     "root{progress}"},
    {std::nullopt, StopOp::kOpen, "cannot open {path}: {reason}{progress}"},
    {std::nullopt, StopOp::kRead, "cannot read {path}: {reason}{progress}"},
    {std::nullopt, StopOp::kWrite, "cannot write {path}: {reason}{progress}"},
    {std::nullopt, StopOp::kPosition,
     "cannot get or set the position in {path}: {reason}{progress}"},
    {std::nullopt, StopOp::kSync, "cannot flush {path} to disk: {reason}{progress}"},
    {std::nullopt, StopOp::kLock, "another run holds {path}{progress}"},
    {std::nullopt, StopOp::kRename, "cannot rename the new index over {path}: {reason}{progress}"},
    {std::nullopt, StopOp::kInterrupted, "interrupted by {signal}{progress}"},
    {std::nullopt, StopOp::kNoAnswer, "no answer: end of input{progress}"},
    {std::nullopt, StopOp::kDateTooLate,
     "the system date lies past 18 September 2074, the last day the board's 16-bit day numbers "
     "can hold; nothing was changed"},
    {std::nullopt, StopOp::kOutOfMemory,
     "out of memory: the system refused an allocation{progress}"},
    {std::nullopt, StopOp::kOverWeedCap, "{path}{progress}"},
    {std::nullopt, StopOp::kUsage, ""},
    {std::nullopt, StopOp::kAborted, ""},
};

bool matches(const std::optional<StopFile>& file, StopFile actual) {
  return !file || *file == actual;
}

// A row of one side holds for that side, and where the side is not known.
bool matches(StopSide row, StopSide actual) {
  return row == StopSide::kAny || actual == StopSide::kAny || row == actual;
}

using Fields = std::initializer_list<std::pair<const char*, std::string>>;

// `form` with each "{field}" replaced by its value.
std::string fill(const std::string& form, Fields fields) {
  std::string text;
  for (size_t at = 0; at < form.size();) {
    bool replaced = false;
    for (const auto& field : fields) {
      const size_t length = std::strlen(field.first);
      if (form.compare(at, length, field.first) == 0) {
        text += field.second;
        at += length;
        replaced = true;
        break;
      }
    }
    if (!replaced) text += form[at++];
  }
  return text;
}

// Whether the stop is of a path that names no regular file.
bool isNotAFile(StopOp op) {
  return op == StopOp::kIsFifo || op == StopOp::kIsCharacterDevice ||
         op == StopOp::kIsBlockDevice || op == StopOp::kNotAFile || op == StopOp::kIsLink ||
         op == StopOp::kLinkOfOtherOwner || op == StopOp::kLinkToNothing;
}

}  // namespace

std::string stopMessage(StopKind kind, StopSide side) {
  // A path that names no regular file fails as its open would.
  if (isNotAFile(kind.op)) kind.op = StopOp::kOpen;
  for (const MessageRow& row : kMessages) {
    if (!matches(row.file, kind.file) || (row.op && *row.op != kind.op)) continue;
    if (row.side != StopSide::kAny && row.side != side) continue;
    return fill(row.message, {{"{name}", messageName(kind.file)}});
  }
  return std::string();
}

std::string stopLine(StopKind kind, const std::string& path, int error, const StopScene& scene,
                     StopSide side) {
  for (const LineRow& row : kLines) {
    if (!matches(row.file, kind.file) || row.op != kind.op || !matches(row.side, side)) continue;
    if (row.error != 0 && row.error != error) continue;
    return fill(row.form, {{"{path}", path},
                           {"{reason}", systemReason(error)},
                           {"{program}", scene.program},
                           {"{signal}", scene.signal},
                           {"{progress}", scene.progress}});
  }
  return std::string();
}

std::string stopLine(const FatalStop& stop, const StopScene& scene) {
  return stopLine(stop.kind(), stop.path(), stop.error(), scene, stop.side());
}

std::string plainStopMessage(const std::string& message) {
  std::string text;
  for (char c : message) {
    if (c != '\a' && c != '\n' && c != '\r') text += c;
  }
  return text;
}

std::string systemReason(int error) {
  return error == 0 ? std::string("unknown error") : std::string(std::strerror(error));
}

}  // namespace harrowix
