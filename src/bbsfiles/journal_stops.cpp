// The stops of the undo journal, through the catalogue: one message for
// every failure to read it, one for every failure to write it.
#include "base/fatal_stop.h"
#include "bbsfiles/undo_journal.h"

namespace harrowix {

void stopWritingJournal(StopOp op, const std::string& path, int error) {
  fatalStop({StopFile::kUndoJournal, op}, path, error, StopSide::kWriting);
}

void stopReadingJournal(StopOp op, const std::string& path, int error) {
  fatalStop({StopFile::kUndoJournal, op}, path, error, StopSide::kReading);
}

}  // namespace harrowix
