#include "bbsfiles/journal_reader.h"

#include <algorithm>
#include <cerrno>
#include <optional>

#include "bbsfiles/journal_frame.h"
#include "bbsfiles/open_failure.h"
#include "bbsfiles/paths.h"

namespace harrowix {

// Counts only changes marked done, so a user whose change was recorded but never confirmed is left
// out. Together with protectedCount this splits the done users by whether the deleted bit was set.
size_t JournalRun::weededCount() const {
  return static_cast<size_t>(std::count_if(
      users.begin(), users.end(), [](const UserChange& u) { return u.done && u.weeded(); }));
}

size_t JournalRun::protectedCount() const {
  return static_cast<size_t>(std::count_if(users.begin(), users.end(), [](const UserChange& u) {
    return u.done && !u.weeded() && !u.changesNothing();
  }));
}

// The pointer leads into `users`, so adding a user can invalidate it. Null means that the run has
// no record of the user.
UserChange* JournalRun::userChange(int16_t user) {
  for (UserChange& change : users) {
    if (change.user == user) return &change;
  }
  return nullptr;
}

namespace {

// Gives the first run with the serial, or null. The pointer holds only until another run is added
// to the journal.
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
  // These records carry no serial, so one that comes before any run header has no owner and is
  // refused; parseJournal then reports kDamaged.
  if (journal.runs.empty() || !decode(frame.payload, &record)) return false;
  add(journal.runs.back(), std::move(record));
  return true;
}

// The run an undo record names: false when the journal has had no such run
// before the record; `*run` is null for one older than its first run, a run
// dropped from the journal, whose undo records go with it.
bool namedRun(Journal& journal, uint32_t serial, JournalRun** run) {
  *run = runBySerial(journal, serial);
  return *run || (!journal.runs.empty() && serial < journal.runs.front().header.serial);
}

template <typename Record, typename Add>
bool addToNamed(const Frame& frame, Journal& journal, bool (*decode)(ByteView, Record*), Add add) {
  Record record;
  JournalRun* run = nullptr;
  if (!decode(frame.payload, &record) || !namedRun(journal, record.serial, &run)) return false;
  if (run) add(*run, std::move(record));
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

// A run begins. Serials rise: a run written twice, or out of its order, is
// damage.
bool addRunHeader(const Frame& f, Journal& j) {
  JournalRun run;
  run.offset = static_cast<int64_t>(f.offset);
  if (!decodeRunHeader(f.payload, &run.header) || run.header.serial <= j.lastSerial()) return false;
  run.ended = !run.marksItsEnd();
  j.runs.push_back(std::move(run));
  return true;
}

// A record without payload that says one thing of the last run.
bool setOfLast(const Frame& f, Journal& j, bool (*decode)(ByteView), bool JournalRun::*flag) {
  if (j.runs.empty() || !decode(f.payload)) return false;
  j.runs.back().*flag = true;
  return true;
}

// Records 10 and 12 of the last run.
bool markOfLast(const Frame& f, Journal& j, bool (*decode)(ByteView, int16_t*),
                bool UserChange::*mark) {
  int16_t user = 0;
  return !j.runs.empty() && decode(f.payload, &user) && markUser(j.runs.back(), user, mark);
}

// Record 9: an undo wrote the count of its last record 6.
bool noteUndoCountWritten(const Frame& f, Journal& j) {
  uint32_t serial = 0;
  JournalRun* run = nullptr;
  if (!decodeUndoCountWritten(f.payload, &serial) || !namedRun(j, serial, &run)) return false;
  if (run && !run->undoCounts.empty()) run->undoCounts.back().written = true;
  return true;
}

// Adds one frame's record to the journal; false when it is not one this
// version writes.
bool takeFrame(const Frame& f, Journal& j) {
  switch (f.type) {
    case kRunHeaderRecord:
      return addRunHeader(f, j);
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
      return setOfLast(f, j, decodeCountWritten, &JournalRun::countWritten);
    case kUserDoneRecord:
      return markOfLast(f, j, decodeUserDone, &UserChange::done);
    case kUserBegunRecord:
      return markOfLast(f, j, decodeUserBegun, &UserChange::begun);
    case kRunInOrderRecord:
      return setOfLast(f, j, decodeRunInOrder, &JournalRun::inOrder);
    case kRunEndedRecord:
      return setOfLast(f, j, decodeRunEnded, &JournalRun::ended);
    case kUndoCountWrittenRecord:
      return noteUndoCountWritten(f, j);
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

// The journal's bytes up to the size its status gave when it was opened.
class FileSource : public ByteSource {
 public:
  FileSource(File& file, uint64_t size) : file_(file), left_(size) {}
  ReadResult read(uint8_t* buffer, size_t n) override {
    const auto ask = static_cast<size_t>(std::min<uint64_t>(n, left_));
    const ReadResult got = file_.read(buffer, ask);
    left_ -= got.bytes;
    return got;
  }

 private:
  File& file_;
  uint64_t left_;
};

// Opens the journal to read it, once its status says it is a file within
// kLargestJournal; nullptr when it does not exist. `*size` is the size the
// open file has.
std::unique_ptr<File> openJournal(Env& env, const std::string& resolved, uint64_t* size) {
  FileStatus status;
  if (!env.status(resolved, &status)) {
    if (env.lastError() == ENOENT) return nullptr;
    stopReadingJournal(StopOp::kOpen, resolved, env.lastError());
  }
  if (const std::optional<StopOp> op = notAFile(status.type)) stopReadingJournal(*op, resolved, 0);
  if (static_cast<uint64_t>(status.size) > kLargestJournal)
    stopReadingJournal(StopOp::kTooLarge, resolved, 0);
  std::unique_ptr<File> file = env.open(resolved, OpenMode::kRead);
  if (!file) {
    if (env.lastError() == ENOENT) return nullptr;
    stopOpening(env, StopFile::kUndoJournal, resolved, env.lastError(), StopSide::kReading);
  }
  // The same limit, should it have grown since.
  FileStatus opened;
  if (!file->status(&opened)) stopReadingJournal(StopOp::kRead, resolved, file->lastError());
  *size = static_cast<uint64_t>(std::max<int64_t>(opened.size, 0));
  if (*size > kLargestJournal) stopReadingJournal(StopOp::kTooLarge, resolved, 0);
  return file;
}

[[noreturn]] void stopOnFault(JournalFault fault, const std::string& resolved, int readError) {
  switch (fault) {
    case JournalFault::kUnknownVersion:
      stopReadingJournal(StopOp::kUnknownVersion, resolved, 0);
    case JournalFault::kUnknownRecord:
      stopReadingJournal(StopOp::kUnknownRecord, resolved, 0);
    case JournalFault::kReadFailed:
      stopReadingJournal(StopOp::kRead, resolved, readError);
    case JournalFault::kNone:
    case JournalFault::kDamaged:
      break;
  }
  stopReadingJournal(StopOp::kDamaged, resolved, 0);
}

}  // namespace

bool readJournalFrom(ByteSource& source, Journal* journal, uint16_t* version, JournalFault* fault,
                     size_t block) {
  *journal = Journal{};
  journal->exists = true;
  const auto fail = [fault](JournalFault why) {
    if (fault) *fault = why;
    return false;
  };
  if (fault) *fault = JournalFault::kNone;
  std::vector<uint8_t> header(kJournalHeaderSize);
  const ReadResult got = source.read(header.data(), header.size());
  if (got.failed) return fail(JournalFault::kReadFailed);
  header.resize(got.bytes);
  switch (checkFileHeader(header, version)) {
    case FileHeaderCheck::kSound:
      journal->version = *version;
      break;
    case FileHeaderCheck::kCutShort:
      // A journal whose first write never completed.
      journal->tornTail = !header.empty();
      return true;
    case FileHeaderCheck::kDamaged:
      return fail(JournalFault::kDamaged);
    case FileHeaderCheck::kOtherVersion:
      return fail(JournalFault::kUnknownVersion);
  }
  FrameReader frames(source, kJournalHeaderSize, kRecordRules, block);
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
    case FramesEnd::kReadFailed:
      return fail(JournalFault::kReadFailed);
  }
  journal->tornTail = frames.end() == FramesEnd::kTornTail;
  journal->validBytes = static_cast<int64_t>(frames.wholeEnd());
  return true;
}

bool parseJournal(const std::vector<uint8_t>& bytes, Journal* journal, uint16_t* version,
                  JournalFault* fault) {
  BufferSource source(bytes);
  return readJournalFrom(source, journal, version, fault);
}

void stopReadingJournal(StopOp op, const std::string& path, int error) {
  fatalStop({StopFile::kUndoJournal, op}, path, error, StopSide::kReading);
}

bool readJournalFile(Env& env, const std::string& resolved, Journal* journal,
                     std::unique_ptr<File>* opened) {
  uint64_t size = 0;
  std::unique_ptr<File> file = openJournal(env, resolved, &size);
  if (!file) return false;
  FileSource source(*file, size);
  uint16_t version = 0;
  JournalFault fault = JournalFault::kNone;
  if (!readJournalFrom(source, journal, &version, &fault))
    stopOnFault(fault, resolved, file->lastError());
  if (opened)
    *opened = std::move(file);
  else
    (void)file->close();
  return true;
}

Journal readJournal(Env& env, const std::string& path) {
  Journal journal;
  readJournalFile(env, resolvePath(env, path), &journal);
  return journal;
}

}  // namespace harrowix
