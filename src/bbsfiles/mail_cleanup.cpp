#include "bbsfiles/mail_cleanup.h"

#include "base/coding.h"
#include "base/fatal_stop.h"
#include "bbsfiles/layouts.h"
#include "bbsfiles/open_failure.h"
#include "bbsfiles/paths.h"
#include "bbsfiles/record_file.h"

namespace harrowix {

struct CleanupKind {
  StopFile which;
  size_t recordSize;
  RecordUsers (*usersOf)(const uint8_t* record);
  void (*change)(uint8_t* record);
};

namespace {

const CleanupKind kMail = {
    StopFile::kMail,
    mail::kRecordSize,
    mailHeaderUsers,
    [](uint8_t* record) { record[mail::kStatus] |= mail::kDeletedBit; },
};

const CleanupKind kShortMessage = {
    StopFile::kShortMessages,
    shortmsg::kRecordSize,
    shortMessageUsers,
    [](uint8_t* record) {
      encodeInt16(record + shortmsg::kUserNumber, shortmsg::kNoUser);
      record[shortmsg::kTextLength] = 0;
    },
};

bool sameFile(const FileStatus& a, const FileStatus& b) {
  return a.device == b.device && a.inode == b.inode;
}

bool sameState(const FileStatus& a, const FileStatus& b) {
  return a.size == b.size && a.modified.tv_sec == b.modified.tv_sec &&
         a.modified.tv_nsec == b.modified.tv_nsec;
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

// Walks the whole file for the user's records. With a map, notes where every
// user's records lie.
std::vector<FoundRecord> findInWholeFile(RecordFile& file, const CleanupKind& kind, int16_t user,
                                         UserRecordMap* map) {
  std::vector<FoundRecord> found;
  UserRecordMap::Builder builder;
  scanRecords(file, [&](std::vector<uint8_t>& record, int64_t position, int64_t) {
    const RecordUsers owners = kind.usersOf(record.data());
    const uint32_t index = recordIndex(kind, position);
    if (owners.contains(user)) found.push_back({index, record});
    if (!map) return;
    for (const int16_t owner : owners)
      builder.add(owner, index);
  });
  if (map) *map = builder.finish();
  return found;
}

// Reads only the records the map notes for the user, each one where it lies;
// a record the file no longer holds whole, or that no longer belongs to the
// user, is passed over; a failed read stops.
std::vector<FoundRecord> findNotedRecords(RecordFile& file, const CleanupKind& kind, int16_t user,
                                          const UserRecordMap& map) {
  std::vector<FoundRecord> found;
  const auto [first, last] = map.recordsOf(user);
  std::vector<uint8_t> record(kind.recordSize);
  for (const uint32_t* index = first; index != last; ++index) {
    if (!readRecordAt(file, recordPosition(kind, *index), record)) continue;
    if (kind.usersOf(record.data()).contains(user)) found.push_back({*index, record});
  }
  return found;
}

// Rewrites each record found whole where it lies, changed. The change is made
// on a copy: the bytes found, which the journal recorded, stay as found.
void storeFound(RecordFile& file, const CleanupKind& kind, const std::vector<FoundRecord>& found) {
  std::vector<uint8_t> changed;
  for (const FoundRecord& record : found) {
    changed = record.bytes;
    kind.change(changed.data());
    rewriteRecord(file, changed, recordPosition(kind, record.index));
  }
}

void cleanOnce(Env& env, const std::string& path, const CleanupKind& kind, int16_t user) {
  std::unique_ptr<RecordFile> file = openForCleanup(env, resolvePath(env, path), kind);
  std::vector<FoundRecord> found = findInWholeFile(*file, kind, user, nullptr);
  storeFound(*file, kind, found);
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

std::vector<FoundRecord> MailCleanup::find(Tracked& tracked, const CleanupKind& kind,
                                           int16_t userNumber) {
  // The name is looked up once; a file that disappears later stops the run.
  if (tracked.resolvedPath.empty()) tracked.resolvedPath = resolvePath(env_, tracked.path);
  if (tracked.file) {
    FileStatus now;
    if (!env_.status(tracked.resolvedPath, &now)) {
      fatalStop({kind.which, StopOp::kOpen}, tracked.resolvedPath, env_.lastError());
    }
    if (tracked.known && sameFile(now, tracked.opened) && sameState(now, tracked.left))
      return findNotedRecords(*tracked.file, kind, userNumber, tracked.map);
    tracked.file.reset();
  }
  // The map is known only once a walk has read the file whole; a walk that
  // stops leaves it unknown, so the next find walks again. Until a store the
  // file is as it was opened.
  tracked.known = false;
  tracked.file = openForCleanup(env_, tracked.resolvedPath, kind);
  FileStatus opened;
  const bool statusKnown = tracked.file->file().status(&opened);
  std::vector<FoundRecord> found = findInWholeFile(*tracked.file, kind, userNumber, &tracked.map);
  tracked.opened = tracked.left = opened;
  tracked.known = statusKnown;
  return found;
}

void MailCleanup::store(Tracked& tracked, const CleanupKind& kind,
                        const std::vector<FoundRecord>& found) {
  RecordFile& file = *tracked.file;
  storeFound(file, kind, found);
  // What the program leaves, to know the file again at the next call.
  tracked.known = tracked.known && file.file().status(&tracked.left);
}

std::vector<FoundRecord> MailCleanup::findUserMail(int16_t userNumber) {
  return find(mail_, kMail, userNumber);
}

void MailCleanup::storeUserMail(const std::vector<FoundRecord>& found) {
  store(mail_, kMail, found);
}

std::vector<FoundRecord> MailCleanup::findUserShortMessages(int16_t userNumber) {
  return find(short_, kShortMessage, userNumber);
}

void MailCleanup::storeUserShortMessages(const std::vector<FoundRecord>& found) {
  store(short_, kShortMessage, found);
}

void MailCleanup::markUserMail(int16_t userNumber) {
  std::vector<FoundRecord> found = findUserMail(userNumber);
  storeUserMail(found);
}

void MailCleanup::clearUserShortMessages(int16_t userNumber) {
  std::vector<FoundRecord> found = findUserShortMessages(userNumber);
  storeUserShortMessages(found);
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
  std::vector<uint8_t> weeded = record;
  kind_->change(weeded.data());
  return weeded == record;
}

void CleanupFile::writeWeeded(uint32_t index, std::vector<uint8_t> record) {
  kind_->change(record.data());
  write(index, record);
}

void markUserMail(Env& env, const std::string& mailHeaderPath, int16_t userNumber) {
  cleanOnce(env, mailHeaderPath, kMail, userNumber);
}

void clearUserShortMessages(Env& env, const std::string& shortMessagePath, int16_t userNumber) {
  cleanOnce(env, shortMessagePath, kShortMessage, userNumber);
}

}  // namespace harrowix
