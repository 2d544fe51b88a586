#include "bbsfiles/read_failure.h"

#include "bbsfiles/file_names.h"

namespace harrowix {

namespace {

const char* nameOf(StopFile which) {
  switch (which) {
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
    case StopFile::kLog:
      return "the activity log";
    case StopFile::kUndoJournal:
      return kUndoJournalName;
    case StopFile::kNone:
      break;
  }
  return "a file";
}

}  // namespace

std::string readFailureMessage(StopFile which) {
  return std::string("\a\nError reading ") + nameOf(which) + "!\a";
}

void stopReading(StopFile which, const std::string& path, int error) {
  fatalStop(readFailureMessage(which), {which, StopOp::kRead}, path, error);
}

}  // namespace harrowix
