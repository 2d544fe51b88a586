#include "bbsfiles/read_failure.h"

namespace harrowix {

namespace {

const char* nameOf(StopFile which) {
  switch (which) {
    case StopFile::kConfig:
      return "Vellomar.dat";
    case StopFile::kUsers:
      return "Users.dat";
    case StopFile::kMail:
      return "Email.hdr";
    case StopFile::kShortMessages:
      return "Shortmsg.dat";
    case StopFile::kIndex:
      return "Users.idx";
    case StopFile::kIndexTemp:
      return "users.tmp";
    case StopFile::kLastRun:
      return "Harrowix.DAT";
    case StopFile::kLog:
      return "the activity log";
    case StopFile::kUndoJournal:
      return "Harrowix.UND";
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
