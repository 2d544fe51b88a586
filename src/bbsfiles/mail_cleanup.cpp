#include "bbsfiles/mail_cleanup.h"

#include "base/coding.h"
#include "base/fatal_stop.h"
#include "bbsfiles/changed_bytes.h"
#include "bbsfiles/layouts.h"
#include "bbsfiles/open_failure.h"
#include "bbsfiles/paths.h"
#include "bbsfiles/read_failure.h"
#include "bbsfiles/record_file.h"

namespace harrowix {

struct CleanupKind {
  // A record's state is the bytes of its fields that the change and the
  // journal need, one field after the other.
  struct Field {
    size_t offset;  // in the record
    size_t width;
  };
  StopFile which;
  size_t recordSize;
  RecordUsers (*usersOf)(const uint8_t* record);
  Field fields[2];
  size_t fieldCount;
  size_t stateSize;  // the fields' widths together
  // A record found, from its state, and the state back from it.
  FoundRecord (*found)(uint32_t index, const uint8_t* state);
  void (*stateOf)(const FoundRecord& record, uint8_t* state);
  // The cleanup's change of a state.
  void (*change)(uint8_t* state);
  // Whether a record kept for the user still belongs to the user: a store
  // may have taken it away.
  bool (*stillOf)(const uint8_t* state, int16_t user);
};

namespace {

constexpr size_t kMostStateBytes = 3;
// The state of a mail header: its status byte.
constexpr size_t kMailStatus = 0;
// The state of a short message: its length byte, then its user number.
constexpr size_t kMessageLength = 0;
constexpr size_t kMessageUser = 1;

const CleanupKind kMail = {
    StopFile::kMail,
    mail::kRecordSize,
    mailHeaderUsers,
    {{mail::kStatus, 1}, {0, 0}},
    1,
    1,
    [](uint32_t index, const uint8_t* state) {
      FoundRecord found;
      found.index = index;
      found.status = state[kMailStatus];
      return found;
    },
    [](const FoundRecord& record, uint8_t* state) { state[kMailStatus] = record.status; },
    [](uint8_t* state) { state[kMailStatus] |= mail::kDeletedBit; },
    // The parties of a header never change.
    [](const uint8_t*, int16_t) { return true; },
};

const CleanupKind kShortMessage = {
    StopFile::kShortMessages,
    shortmsg::kRecordSize,
    shortMessageUsers,
    {{shortmsg::kTextLength, 1}, {shortmsg::kUserNumber, 2}},
    2,
    3,
    [](uint32_t index, const uint8_t* state) {
      FoundRecord found;
      found.index = index;
      found.textLength = state[kMessageLength];
      found.userNumber = decodeInt16(state + kMessageUser);
      return found;
    },
    [](const FoundRecord& record, uint8_t* state) {
      state[kMessageLength] = record.textLength;
      encodeInt16(state + kMessageUser, record.userNumber);
    },
    [](uint8_t* state) {
      state[kMessageLength] = 0;
      encodeInt16(state + kMessageUser, shortmsg::kNoUser);
    },
    [](const uint8_t* state, int16_t user) { return decodeInt16(state + kMessageUser) == user; },
};

bool sameFile(const FileStatus& a, const FileStatus& b) {
  return a.device == b.device && a.inode == b.inode;
}

std::unique_ptr<RecordFile> openForCleanup(Env& env, const std::string& resolvedPath,
                                           const CleanupKind& kind) {
  std::unique_ptr<File> file = env.open(resolvedPath, OpenMode::kReadWrite);
  if (!file) stopOpening(env, kind.which, resolvedPath, env.lastError());
  return std::make_unique<RecordFile>(std::move(file), kind.recordSize, kind.which);
}

uint32_t recordIndex(const CleanupKind& kind, int64_t position) {
  return static_cast<uint32_t>(position / static_cast<int64_t>(kind.recordSize));
}

int64_t recordPosition(const CleanupKind& kind, uint32_t index) {
  return static_cast<int64_t>(index) * static_cast<int64_t>(kind.recordSize);
}

void takeState(const CleanupKind& kind, const uint8_t* record, uint8_t* state) {
  for (size_t f = 0; f < kind.fieldCount; ++f) {
    const CleanupKind::Field& field = kind.fields[f];
    state = std::copy(record + field.offset, record + field.offset + field.width, state);
  }
}

// The state `before` as the cleanup's change leaves it, in `after`.
void changedState(const CleanupKind& kind, const uint8_t* before, uint8_t* after) {
  std::copy(before, before + kind.stateSize, after);
  kind.change(after);
}

// Gives the writer a record's fields at `position`, from the states before
// and after its change.
void writeFields(ChangedBytesWriter& writer, const CleanupKind& kind, int64_t position,
                 const uint8_t* before, const uint8_t* after) {
  size_t at = 0;
  for (size_t f = 0; f < kind.fieldCount; ++f) {
    const CleanupKind::Field& field = kind.fields[f];
    writer.write(position + static_cast<int64_t>(field.offset), before + at, after + at,
                 field.width);
    at += field.width;
  }
}

// Walks the whole file, from where it is (its start), for the user's records.
std::vector<FoundRecord> findInWholeFile(RecordFile& file, const CleanupKind& kind, int16_t user) {
  std::vector<FoundRecord> found;
  uint8_t state[kMostStateBytes];
  scanRecords(file, [&](RecordView record, int64_t position, int64_t) {
    if (!kind.usersOf(record.data()).contains(user)) return;
    takeState(kind, record.data(), state);
    found.push_back(kind.found(recordIndex(kind, position), state));
    found.back().owner = user;
  });
  return found;
}

// The user's records as the map keeps them.
std::vector<FoundRecord> findKeptRecords(const UserRecordMap& map, const CleanupKind& kind,
                                         int16_t user) {
  std::vector<FoundRecord> found;
  const auto [first, last] = map.slotsOf(user);
  for (const UserRecordMap::Slot* slot = first; slot != last; ++slot) {
    const uint8_t* state = map.stateAt(*slot);
    if (!kind.stillOf(state, user)) continue;
    found.push_back(kind.found(map.indexAt(*slot), state));
    found.back().slot = *slot;
    found.back().owner = user;
  }
  return found;
}

// The state the map keeps of a record found, or null when it keeps none.
uint8_t* keptState(UserRecordMap* map, const FoundRecord& record) {
  if (!map) return nullptr;
  UserRecordMap::Slot slot = record.slot;
  const bool noted = slot < map->records() && map->indexAt(slot) == record.index;
  if (!noted && !map->slotOf(record.index, &slot)) return nullptr;
  return map->stateAt(slot);
}

// Whether `bytes`, a record as the file holds it now, is still the record
// found: it belongs to the user it was found for, and its state is the
// state found.
bool stillAsFound(const CleanupKind& kind, const FoundRecord& record, const uint8_t* bytes) {
  if (!kind.usersOf(bytes).contains(record.owner)) return false;
  uint8_t now[kMostStateBytes], found[kMostStateBytes];
  takeState(kind, bytes, now);
  kind.stateOf(record, found);
  return std::equal(now, now + kind.stateSize, found);
}

// Changes each record found where it lies, in order, each decided from the
// record read again just before its write: only the bytes that change
// against what was read are written, and the map's state of a record it
// keeps follows. Stops at the first record no longer as found; gives how
// many were stored.
size_t storeFound(RecordFile& file, const CleanupKind& kind, const std::vector<FoundRecord>& found,
                  UserRecordMap* map) {
  ChangedBytesWriter writer(file);
  std::vector<uint8_t> bytes(kind.recordSize);
  uint8_t before[kMostStateBytes], after[kMostStateBytes];
  size_t stored = 0;
  for (const FoundRecord& record : found) {
    const int64_t position = recordPosition(kind, record.index);
    if (!file.file().seek(position)) file.stop(StopOp::kPosition);
    const ReadResult got = file.file().read(bytes.data(), bytes.size());
    if (got.failed) stopReading(kind.which, file.file().path(), file.file().lastError());
    if (got.bytes != bytes.size() || !stillAsFound(kind, record, bytes.data())) break;
    takeState(kind, bytes.data(), before);
    changedState(kind, before, after);
    writeFields(writer, kind, position, before, after);
    if (uint8_t* kept = keptState(map, record)) std::copy(after, after + kind.stateSize, kept);
    ++stored;
  }
  writer.finish();
  return stored;
}

void cleanOnce(Env& env, const std::string& path, const CleanupKind& kind, int16_t user) {
  std::unique_ptr<RecordFile> file = openForCleanup(env, resolvePath(env, path), kind);
  const std::vector<FoundRecord> found = findInWholeFile(*file, kind, user);
  storeFound(*file, kind, found, nullptr);
  file->close();
}

}  // namespace

RecordUsers mailHeaderUsers(const uint8_t* record) {
  RecordUsers users;
  users.numbers[users.count++] = decodeInt16(record + mail::kPartyUserA);
  const int16_t b = decodeInt16(record + mail::kPartyUserB);
  if (b != users.numbers[0]) users.numbers[users.count++] = b;
  return users;
}

RecordUsers shortMessageUsers(const uint8_t* record) {
  RecordUsers users;
  users.numbers[users.count++] = decodeInt16(record + shortmsg::kUserNumber);
  return users;
}

bool MailCleanup::stillNamed(Tracked& tracked, const CleanupKind& kind, FileStatus* now) {
  if (!env_.identity(tracked.resolvedPath, now))
    fatalStop({kind.which, StopOp::kOpen}, tracked.resolvedPath, env_.lastError());
  return sameFile(*now, tracked.opened);
}

std::vector<FoundRecord> MailCleanup::find(Tracked& tracked, const CleanupKind& kind,
                                           int16_t userNumber) {
  // The name is looked up once; a file that disappears later stops the run.
  if (tracked.resolvedPath.empty()) tracked.resolvedPath = resolvePath(env_, tracked.path);
  if (tracked.file && tracked.known && looking_ && keeps(userNumber))
    return findKeptRecords(tracked.map, kind, userNumber);
  if (tracked.file) {
    FileStatus now;
    if (stillNamed(tracked, kind, &now) && tracked.known && now.size == tracked.opened.size) {
      if (keeps(userNumber)) return findKeptRecords(tracked.map, kind, userNumber);
      // A user the map does not keep: the file is walked again.
      if (!tracked.file->file().seek(0)) tracked.file->stop(StopOp::kPosition);
      return findInWholeFile(*tracked.file, kind, userNumber);
    }
    tracked.file.reset();
  }
  // The map is known only once a walk has read the file whole; a walk that
  // stops leaves it unknown, so the next find walks again.
  tracked.known = false;
  tracked.file = openForCleanup(env_, tracked.resolvedPath, kind);
  const bool statusKnown = tracked.file->file().status(&tracked.opened);
  std::vector<FoundRecord> found = walkAndKeep(tracked, kind, userNumber);
  tracked.known = statusKnown;
  return found;
}

// Walks the whole newly opened file for the user's records, and keeps every
// record of a kept user in the map.
std::vector<FoundRecord> MailCleanup::walkAndKeep(Tracked& tracked, const CleanupKind& kind,
                                                  int16_t userNumber) {
  std::vector<FoundRecord> found;
  tracked.map = UserRecordMap();  // the old map's memory goes before the new one grows
  UserRecordMap::Builder builder(kind.stateSize);
  uint8_t state[kMostStateBytes];
  scanRecords(*tracked.file, [&](RecordView record, int64_t position, int64_t) {
    const RecordUsers owners = kind.usersOf(record.data());
    int16_t kept[2];
    size_t keptCount = 0;
    for (const int16_t owner : owners) {
      if (keeps(owner)) kept[keptCount++] = owner;
    }
    const bool wanted = owners.contains(userNumber);
    if (keptCount == 0 && !wanted) return;
    takeState(kind, record.data(), state);
    const uint32_t index = recordIndex(kind, position);
    const uint32_t slot =
        keptCount > 0 ? builder.add(index, state, kept, keptCount) : FoundRecord::kNoSlot;
    if (!wanted) return;
    found.push_back(kind.found(index, state));
    found.back().slot = slot;
    found.back().owner = userNumber;
  });
  tracked.map = builder.finish();
  return found;
}

StoreResult MailCleanup::store(Tracked& tracked, const CleanupKind& kind,
                               const std::vector<FoundRecord>& found) {
  StoreResult result;
  if (found.empty()) return result;
  FileStatus now;
  // Records stored into a file renamed over are stored in no file the
  // board has: asked after the store, which tells a rename before it too.
  result.stored = storeFound(*tracked.file, kind, found, &tracked.map);
  result.replaced = !stillNamed(tracked, kind, &now);
  if (result.replaced) result.stored = 0;
  result.complete = result.stored == found.size();
  // What the walk kept is wrong somewhere: the next find walks again.
  if (!result.complete) tracked.known = false;
  return result;
}

std::vector<FoundRecord> MailCleanup::findUserMail(int16_t userNumber) {
  return find(mail_, kMail, userNumber);
}

StoreResult MailCleanup::storeUserMail(const std::vector<FoundRecord>& found) {
  return store(mail_, kMail, found);
}

std::vector<FoundRecord> MailCleanup::findUserShortMessages(int16_t userNumber) {
  return find(short_, kShortMessage, userNumber);
}

StoreResult MailCleanup::storeUserShortMessages(const std::vector<FoundRecord>& found) {
  return store(short_, kShortMessage, found);
}

void MailCleanup::markUserMail(int16_t userNumber) {
  std::vector<FoundRecord> found = findUserMail(userNumber);
  storeUserMail(found);
}

void MailCleanup::clearUserShortMessages(int16_t userNumber) {
  std::vector<FoundRecord> found = findUserShortMessages(userNumber);
  storeUserShortMessages(found);
}

void StoreForecast::mailAsStored(std::vector<FoundRecord>& found) {
  uint8_t state[kMostStateBytes];
  for (FoundRecord& record : found) {
    if (record.index >= marked_.size())
      marked_.resize(std::max<size_t>(record.index + 1, 2 * marked_.size()));
    if (marked_[record.index]) {
      kMail.stateOf(record, state);
      kMail.change(state);
      const uint32_t slot = record.slot;
      const int16_t owner = record.owner;
      record = kMail.found(record.index, state);
      record.slot = slot;
      record.owner = owner;
    }
    marked_[record.index] = true;
  }
}

CleanupFile CleanupFile::mailHeaders(Env& env, const std::string& path) {
  return CleanupFile(openForCleanup(env, resolvePath(env, path), kMail), kMail);
}

CleanupFile CleanupFile::shortMessages(Env& env, const std::string& path) {
  return CleanupFile(openForCleanup(env, resolvePath(env, path), kShortMessage), kShortMessage);
}

bool CleanupFile::read(uint32_t index, std::vector<uint8_t>* record) {
  return readRecordAt(*file_, recordPosition(*kind_, index), *record);
}

void CleanupFile::write(uint32_t index, const std::vector<uint8_t>& record) {
  rewriteRecord(*file_, record, recordPosition(*kind_, index));
}

RecordUsers CleanupFile::usersOf(const std::vector<uint8_t>& record) const {
  return kind_->usersOf(record.data());
}

bool CleanupFile::isWeeded(const std::vector<uint8_t>& record) const {
  uint8_t state[kMostStateBytes], weeded[kMostStateBytes];
  takeState(*kind_, record.data(), state);
  changedState(*kind_, state, weeded);
  return std::equal(state, state + kind_->stateSize, weeded);
}

void CleanupFile::writeWeeded(uint32_t index, const std::vector<uint8_t>& record) {
  uint8_t before[kMostStateBytes], after[kMostStateBytes];
  takeState(*kind_, record.data(), before);
  changedState(*kind_, before, after);
  ChangedBytesWriter writer(*file_);
  writeFields(writer, *kind_, recordPosition(*kind_, index), before, after);
  writer.finish();
}

void markUserMail(Env& env, const std::string& mailHeaderPath, int16_t userNumber) {
  cleanOnce(env, mailHeaderPath, kMail, userNumber);
}

void clearUserShortMessages(Env& env, const std::string& shortMessagePath, int16_t userNumber) {
  cleanOnce(env, shortMessagePath, kShortMessage, userNumber);
}

}  // namespace harrowix
