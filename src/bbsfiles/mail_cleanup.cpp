#include "bbsfiles/mail_cleanup.h"

#include "base/coding.h"
#include "base/fatal_stop.h"
#include "bbsfiles/layouts.h"
#include "bbsfiles/paths.h"
#include "bbsfiles/record_file.h"

namespace harrowix {

struct CleanupKind {
  StopFile which;
  size_t recordSize;
  const char* openFailure;
  const char* saveFailure;
  RecordUsers (*usersOf)(const uint8_t* record);
  void (*change)(uint8_t* record);
};

namespace {

const CleanupKind kMail = {
    StopFile::kMail,
    mail::kRecordSize,
    "\a\nCould not open Email.hdr!\a",
    "\n\aError Saving email record!\a",
    mailHeaderUsers,
    [](uint8_t* record) { record[mail::kStatus] |= mail::kDeletedBit; },
};

const CleanupKind kShortMessage = {
    StopFile::kShortMessages,
    shortmsg::kRecordSize,
    "\a\nCould not open Shortmsg.dat!\a",
    "\n\aError Saving Shortmsg record!\a",
    shortMessageUsers,
    [](uint8_t* record) {
      encodeInt16(record + shortmsg::kUserNumber, shortmsg::kNoUser);
      record[shortmsg::kTextLength] = 0;
    },
};

bool sameState(const FileStatus& a, const FileStatus& b) {
  return a.size == b.size && a.modified.tv_sec == b.modified.tv_sec &&
         a.modified.tv_nsec == b.modified.tv_nsec;
}

RecordFile openForCleanup(Env& env, const std::string& resolvedPath, const CleanupKind& kind) {
  std::unique_ptr<File> file = env.open(resolvedPath, OpenMode::kReadWrite);
  if (!file)
    fatalStop(kind.openFailure, {kind.which, StopOp::kOpen}, resolvedPath, env.lastError());
  return RecordFile(std::move(file), kind.recordSize, kind.which);
}

// Changes and rewrites the record at `position` when it belongs to the user.
void cleanRecord(RecordFile& file, const CleanupKind& kind, int16_t user,
                 std::vector<uint8_t>& record, int64_t position) {
  if (!kind.usersOf(record.data()).contains(user)) return;
  kind.change(record.data());
  rewriteRecord(file, record, position, kind.saveFailure);
}

// Walks the whole file for the user's records. With a map, notes where every
// user's records lie, as the file holds them after the walk.
void cleanWholeFile(RecordFile& file, const CleanupKind& kind, int16_t user, UserRecordMap* map) {
  UserRecordMap::Builder builder;
  scanRecords(file, [&](std::vector<uint8_t>& record, int64_t position, int64_t) {
    cleanRecord(file, kind, user, record, position);
    if (!map) return;
    const auto index = static_cast<uint32_t>(position / static_cast<int64_t>(kind.recordSize));
    for (const int16_t owner : kind.usersOf(record.data()))
      builder.add(owner, index);
  });
  if (map) *map = builder.finish();
}

// Reads only the records the map names for the user, each one where it lies;
// a record the file no longer holds whole is passed over, a failed read stops.
void cleanMappedRecords(RecordFile& file, const CleanupKind& kind, int16_t user,
                        const UserRecordMap& map) {
  std::vector<uint8_t> record(kind.recordSize);
  const auto [first, last] = map.recordsOf(user);
  for (const uint32_t* index = first; index != last; ++index) {
    const int64_t position = static_cast<int64_t>(*index) * static_cast<int64_t>(kind.recordSize);
    if (!readRecordAt(file, position, record)) continue;
    cleanRecord(file, kind, user, record, position);
  }
}

void cleanOnce(Env& env, const std::string& path, const CleanupKind& kind, int16_t user) {
  RecordFile file = openForCleanup(env, resolvePath(env, path), kind);
  cleanWholeFile(file, kind, user, nullptr);
  file.close();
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

void MailCleanup::cleanUser(Tracked& tracked, const CleanupKind& kind, int16_t userNumber) {
  // The name is looked up once; a file that disappears later fails to open.
  if (tracked.resolvedPath.empty()) tracked.resolvedPath = resolvePath(env_, tracked.path);
  RecordFile file = openForCleanup(env_, tracked.resolvedPath, kind);
  FileStatus now;
  if (tracked.known && file.file().status(&now) && sameState(now, tracked.left)) {
    cleanMappedRecords(file, kind, userNumber, tracked.map);
  } else {
    tracked.known = false;
    cleanWholeFile(file, kind, userNumber, &tracked.map);
  }
  // What the program leaves, to know the file again at the next call.
  tracked.known = file.file().status(&tracked.left);
  file.close();
}

void MailCleanup::markUserMail(int16_t userNumber) {
  cleanUser(mail_, kMail, userNumber);
}

void MailCleanup::clearUserShortMessages(int16_t userNumber) {
  cleanUser(short_, kShortMessage, userNumber);
}

void markUserMail(Env& env, const std::string& mailHeaderPath, int16_t userNumber) {
  cleanOnce(env, mailHeaderPath, kMail, userNumber);
}

void clearUserShortMessages(Env& env, const std::string& shortMessagePath, int16_t userNumber) {
  cleanOnce(env, shortMessagePath, kShortMessage, userNumber);
}

}  // namespace harrowix
