#include "bbsfiles/mail_cleanup.h"

#include "base/coding.h"
#include "base/fatal_stop.h"
#include "bbsfiles/layouts.h"
#include "bbsfiles/paths.h"
#include "bbsfiles/record_file.h"

namespace harrowix {

namespace {

// One of the two files: its records, its messages and its change.
struct RecordKind {
  StopFile which;
  size_t recordSize;
  const char* openFailure;
  const char* saveFailure;
  RecordUsers (*usersOf)(const uint8_t* record);
  void (*change)(uint8_t* record);
};

const RecordKind kMail = {
    StopFile::kMail,
    mail::kRecordSize,
    "\a\nCould not open Email.hdr!\a",
    "\n\aError Saving email record!\a",
    mailHeaderUsers,
    [](uint8_t* record) { record[mail::kStatus] |= mail::kDeletedBit; },
};

const RecordKind kShortMessage = {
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

// Reads record `index` the way a walk reads it, and visits it when whole.
void visitRecordAt(RecordFile& file, uint32_t index, const RecordVisitor& visit,
                   std::vector<uint8_t>& record) {
  if (!file.file().seek(static_cast<int64_t>(index) * static_cast<int64_t>(file.recordSize())))
    file.stop(kSetMarkerFailed, StopOp::kPosition);
  int64_t before, after;
  if (!file.file().tell(&before)) file.stop(kGetMarkerFailed, StopOp::kPosition);
  if (file.file().read(record.data(), record.size()) != static_cast<int64_t>(record.size())) return;
  if (!file.file().tell(&after)) file.stop(kGetMarkerFailed, StopOp::kPosition);
  visit(record, before, after);
}

void cleanUser(Env& env, const std::string& path, const RecordKind& kind, int16_t user,
               MailCleanup::Tracked* tracked) {
  // The name is looked up once; a file that disappears later fails to open.
  if (tracked && tracked->resolvedPath.empty()) tracked->resolvedPath = resolvePath(env, path);
  const std::string resolved = tracked ? tracked->resolvedPath : resolvePath(env, path);
  std::unique_ptr<File> opened = env.open(resolved, OpenMode::kReadWrite);
  if (!opened) fatalStop(kind.openFailure, {kind.which, StopOp::kOpen}, resolved, env.lastError());
  RecordFile file(std::move(opened), kind.recordSize, kind.which);
  const RecordVisitor visit = [&](std::vector<uint8_t>& record, int64_t before, int64_t after) {
    if (!kind.usersOf(record.data()).contains(user)) return;
    kind.change(record.data());
    rewriteRecord(file, record, before, after, kind.saveFailure);
  };

  FileStatus now;
  if (tracked && tracked->known && file.file().status(&now) && sameState(now, tracked->left)) {
    std::vector<uint8_t> record(kind.recordSize);
    auto [first, last] = tracked->map.recordsOf(user);
    for (const uint32_t* index = first; index != last; ++index)
      visitRecordAt(file, *index, visit, record);
  } else {
    if (tracked) tracked->known = false;
    UserRecordMap::Builder map;
    scanRecords(file, [&](std::vector<uint8_t>& record, int64_t before, int64_t after) {
      visit(record, before, after);
      if (!tracked) return;
      const auto index = static_cast<uint32_t>(before / static_cast<int64_t>(kind.recordSize));
      for (const int16_t owner : kind.usersOf(record.data()))
        map.add(owner, index);
    });
    if (tracked) tracked->map = map.finish();
  }
  // What the program leaves, to know the file again at the next call.
  if (tracked) tracked->known = file.file().status(&tracked->left);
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

void MailCleanup::markUserMail(int16_t userNumber) {
  cleanUser(env_, mailPath_, kMail, userNumber, &mail_);
}

void MailCleanup::clearUserShortMessages(int16_t userNumber) {
  cleanUser(env_, shortPath_, kShortMessage, userNumber, &short_);
}

void markUserMail(Env& env, const std::string& mailHeaderPath, int16_t userNumber) {
  cleanUser(env, mailHeaderPath, kMail, userNumber, nullptr);
}

void clearUserShortMessages(Env& env, const std::string& shortMessagePath, int16_t userNumber) {
  cleanUser(env, shortMessagePath, kShortMessage, userNumber, nullptr);
}

}  // namespace harrowix
