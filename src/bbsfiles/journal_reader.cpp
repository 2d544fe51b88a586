#include "bbsfiles/journal_reader.h"

#include <algorithm>
#include <cerrno>
#include <optional>

#include "bbsfiles/file_util.h"
#include "bbsfiles/journal_frame.h"
#include "bbsfiles/open_failure.h"
#include "bbsfiles/paths.h"

namespace harrowix {

size_t JournalRun::weededCount() const {
  return static_cast<size_t>(std::count_if(
      users.begin(), users.end(), [](const UserChange& u) { return u.done && u.weeded(); }));
}

size_t JournalRun::protectedCount() const {
  return static_cast<size_t>(std::count_if(
      users.begin(), users.end(),
      [](const UserChange& u) { return u.done && !u.weeded() && !u.changesNothing(); }));
}

UserChange* JournalRun::userChange(int16_t user) {
  for (UserChange& change : users) {
    if (change.user == user) return &change;
  }
  return nullptr;
}

namespace {

JournalRun* runBySerial(Journal& journal, uint32_t serial) {
  for (JournalRun& run : journal.runs) {
    if (run.header.serial == serial) return &run;
  }
  return nullptr;
}

// Adds a run's own record to the run that comes last.
template <typename Record, typename Add>
bool addToLast(const Frame& frame, Journal& journal, bool (*decode)(ByteView, Record*), Add add) {
  Record record;
  if (journal.runs.empty() || !decode(frame.payload, &record)) return false;
  add(journal.runs.back(), std::move(record));
  return true;
}

// The records of an undo name their run; a run dropped from the journal
// takes its undo records with it.
template <typename Record, typename Add>
bool addToNamed(const Frame& frame, Journal& journal, bool (*decode)(ByteView, Record*), Add add) {
  Record record;
  if (!decode(frame.payload, &record)) return false;
  if (JournalRun* run = runBySerial(journal, record.serial)) add(*run, std::move(record));
  return true;
}

// A user record of a run: a later one of the same user replaces the one
// before, and a user begun stays begun. A run of an older version began each
// user it recorded.
void addUserChange(JournalRun& run, UserChange change) {
  change.done = !run.marksItsEnd();
  if (UserChange* earlier = run.userChange(change.user)) {
    change.begun = earlier->begun;
    *earlier = std::move(change);
  } else {
    run.users.push_back(std::move(change));
  }
}

// Records 10 and 12 name a user the run recorded; the last of them is
// where the run had got to.
bool markUser(JournalRun& run, int16_t user, bool UserChange::*mark) {
  UserChange* change = run.userChange(user);
  if (!change) return false;
  change->*mark = true;
  run.lastMarked = static_cast<int>(change - run.users.data());
  return true;
}

// Adds one frame's record to the journal; false when it is not one this
// version writes.
bool takeFrame(const Frame& f, Journal& j) {
  switch (f.type) {
    case kRunHeaderRecord: {
      JournalRun run;
      run.offset = static_cast<int64_t>(f.offset);
      if (!decodeRunHeader(f.payload, &run.header)) return false;
      run.ended = !run.marksItsEnd();
      j.runs.push_back(std::move(run));
      return true;
    }
    case kUserRecord:
      return addToLast(f, j, decodeUserChange, addUserChange);
    case kIndexRecord:
      return addToLast(f, j, decodeIndexDrops,
                       [](JournalRun& run, IndexDrops d) { run.index = std::move(d); });
    case kCountRecord:
      return addToLast(f, j, decodeUserCount,
                       [](JournalRun& run, CountChange c) { run.count = c; });
    case kUndoUserRecord:
      return addToNamed(f, j, decodeUndoUser,
                        [](JournalRun& run, UndoOfUser u) { run.undoBegun.push_back(u.user); });
    case kUndoCountRecord:
      return addToNamed(f, j, decodeUndoCount, [](JournalRun& run, UndoOfCount c) {
        run.undoCounts.push_back(std::move(c.count));
      });
    case kCountWrittenRecord:
      if (j.runs.empty() || !decodeCountWritten(f.payload)) return false;
      j.runs.back().countWritten = true;
      return true;
    case kUserDoneRecord: {
      int16_t user = 0;
      return !j.runs.empty() && decodeUserDone(f.payload, &user) &&
             markUser(j.runs.back(), user, &UserChange::done);
    }
    case kUserBegunRecord: {
      int16_t user = 0;
      return !j.runs.empty() && decodeUserBegun(f.payload, &user) &&
             markUser(j.runs.back(), user, &UserChange::begun);
    }
    case kRunInOrderRecord:
      if (j.runs.empty() || !decodeRunInOrder(f.payload)) return false;
      j.runs.back().inOrder = true;
      return true;
    case kRunEndedRecord:
      if (j.runs.empty() || !decodeRunEnded(f.payload)) return false;
      j.runs.back().ended = true;
      return true;
    case kUndoCountWrittenRecord: {
      uint32_t serial = 0;
      if (!decodeUndoCountWritten(f.payload, &serial)) return false;
      JournalRun* run = runBySerial(j, serial);
      if (run && !run->undoCounts.empty()) run->undoCounts.back().written = true;
      return true;
    }
    case kRunUndoneRecord:
      return addToNamed(f, j, decodeRunUndone, [](JournalRun& run, RunUndone u) {
        run.undone = true;
        run.usersRestored = u.restored;
        run.usersLeft = u.left;
      });
    default:
      return false;
  }
}

}  // namespace

bool parseJournal(const std::vector<uint8_t>& bytes, Journal* journal, uint16_t* version,
                  JournalFault* fault) {
  *journal = Journal{};
  journal->exists = true;
  const auto fail = [fault](JournalFault why) {
    if (fault) *fault = why;
    return false;
  };
  if (fault) *fault = JournalFault::kNone;
  switch (checkFileHeader(bytes, version)) {
    case FileHeaderCheck::kSound:
      journal->version = *version;
      break;
    case FileHeaderCheck::kCutShort:
      // A journal whose first write never completed.
      journal->tornTail = !bytes.empty();
      return true;
    case FileHeaderCheck::kDamaged:
      return fail(JournalFault::kDamaged);
    case FileHeaderCheck::kOtherVersion:
      return fail(JournalFault::kUnknownVersion);
  }
  FrameReader frames(bytes, kJournalHeaderSize, kRecordRules);
  Frame frame;
  while (frames.next(&frame)) {
    if (!takeFrame(frame, *journal)) return fail(JournalFault::kDamaged);
  }
  switch (frames.end()) {
    case FramesEnd::kWhole:
    case FramesEnd::kTornTail:
      break;
    case FramesEnd::kDamage:
      return fail(JournalFault::kDamaged);
    case FramesEnd::kUnknownType:
      return fail(JournalFault::kUnknownRecord);
  }
  journal->tornTail = frames.end() == FramesEnd::kTornTail;
  journal->validBytes = static_cast<int64_t>(frames.wholeEnd());
  return true;
}

void stopReadingJournal(StopOp op, const std::string& path, int error) {
  fatalStop({StopFile::kUndoJournal, op}, path, error, StopSide::kReading);
}

bool readJournalBytes(Env& env, const std::string& resolved, std::vector<uint8_t>* bytes) {
  FileStatus status;
  if (!env.status(resolved, &status)) {
    if (env.lastError() == ENOENT) return false;
    stopReadingJournal(StopOp::kOpen, resolved, env.lastError());
  }
  if (const std::optional<StopOp> op = notAFile(status.type)) stopReadingJournal(*op, resolved, 0);
  if (static_cast<uint64_t>(status.size) > kLargestJournal)
    stopReadingJournal(StopOp::kTooLarge, resolved, 0);
  // Read to the same limit, should it have grown since.
  WholeFile whole = readWholeFile(env, resolved, kLargestJournal);
  switch (whole.failed) {
    case ReadStep::kNone:
      *bytes = std::move(whole.bytes);
      return true;
    case ReadStep::kOpen:
      if (whole.error == ENOENT) return false;
      stopOpening(env, StopFile::kUndoJournal, resolved, whole.error, StopSide::kReading);
    case ReadStep::kTooLarge:
      stopReadingJournal(StopOp::kTooLarge, resolved, 0);
    case ReadStep::kStatus:
    case ReadStep::kRead:
      break;
  }
  stopReadingJournal(StopOp::kRead, resolved, whole.error);
}

Journal parseJournalOrStop(const std::vector<uint8_t>& bytes, const std::string& resolved) {
  Journal journal;
  uint16_t version = 0;
  JournalFault fault = JournalFault::kNone;
  if (parseJournal(bytes, &journal, &version, &fault)) return journal;
  switch (fault) {
    case JournalFault::kUnknownVersion:
      stopReadingJournal(StopOp::kUnknownVersion, resolved, 0);
    case JournalFault::kUnknownRecord:
      stopReadingJournal(StopOp::kUnknownRecord, resolved, 0);
    case JournalFault::kNone:
    case JournalFault::kDamaged:
      break;
  }
  stopReadingJournal(StopOp::kDamaged, resolved, 0);
}

Journal readJournal(Env& env, const std::string& path) {
  const std::string resolved = resolvePath(env, path);
  std::vector<uint8_t> bytes;
  if (!readJournalBytes(env, resolved, &bytes)) return Journal{};
  return parseJournalOrStop(bytes, resolved);
}

}  // namespace harrowix
