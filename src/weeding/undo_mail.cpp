/*
 * Takes back one user's deletion marks and emptied messages in two passes that must run in this
 * order. judgeUserRecords reads the journalled records and turns them into verdicts without
 * writing; writeUserRecords later writes those verdicts out and sorts record numbers and reasons
 * into the caller's lists. A verdict that writes carries the complete record as it was read, so a
 * change made to that record between the passes would be overwritten. Both passes get their files
 * from the same UndoMailFiles, so they work on the same open files.
 */
#include "weeding/undo_mail.h"

#include <algorithm>
#include <cerrno>

#include "base/coding.h"
#include "bbsfiles/layouts.h"
#include "bbsfiles/paths.h"

namespace harrowix {

namespace {

bool holdsMark(const std::vector<uint8_t>& header) {
  return (header[mail::kStatus] & mail::kDeletedBit) != 0;
}

// Notes the verdict on record `index` of `file` and writes the record back.
void apply(CleanupFile* file, uint32_t index, const RecordVerdict& verdict, int16_t user,
           std::vector<uint32_t>& written, std::vector<LeftItem>& left) {
  if (verdict.left) left.push_back({user, index, *verdict.left});
  // A missing file yields only verdicts without `write`, so this return also keeps a null `file`
  // from being used below.
  if (!verdict.write) return;
  file->write(index, *verdict.write);
  written.push_back(index);
}

RecordVerdict missingFile(LeftReason reason) {
  RecordVerdict verdict;
  verdict.left = reason;
  return verdict;
}

using Verdicts = std::vector<std::pair<uint32_t, RecordVerdict>>;

bool anyWrite(const Verdicts& verdicts) {
  return std::any_of(verdicts.begin(), verdicts.end(),
                     [](const auto& v) { return v.second.write.has_value(); });
}

bool anyLeft(const Verdicts& verdicts) {
  return std::any_of(verdicts.begin(), verdicts.end(),
                     [](const auto& v) { return v.second.left.has_value(); });
}

}  // namespace

RecordVerdict judgeMail(const std::vector<uint8_t>* header, int16_t user,
                        const std::set<int16_t>& usersLeft) {
  RecordVerdict verdict;
  if (!header) {
    verdict.left = LeftReason::kMailGone;
    return verdict;
  }
  const RecordUsers parties = mailHeaderUsers(header->data());
  // Comes before the mark test, so a header of two other users is listed even when it is unmarked.
  if (!parties.contains(user)) {
    verdict.left = LeftReason::kMailNotTheUsers;
    return verdict;
  }
  // Comes before the sharing test, so an unmarked header shared with a user who is left is not
  // listed.
  if (!holdsMark(*header)) return verdict;
  for (const int16_t party : parties) {
    if (party != user && usersLeft.count(party)) {
      verdict.left = LeftReason::kMailShared;
      return verdict;
    }
  }
  verdict.write = *header;
  (*verdict.write)[mail::kStatus] &= static_cast<uint8_t>(~mail::kDeletedBit);
  return verdict;
}

RecordVerdict judgeMessage(const EmptiedMessage& message, const std::vector<uint8_t>* record) {
  RecordVerdict verdict;
  if (!record) {
    verdict.left = LeftReason::kMessageGone;
    return verdict;
  }
  const uint8_t length = (*record)[shortmsg::kTextLength];
  const int16_t number = decodeInt16(&(*record)[shortmsg::kUserNumber]);
  // The run's after values are 0 and -1; the journal holds its before values.
  if (number != shortmsg::kNoUser && number != message.oldUser) {
    verdict.left = LeftReason::kMessageReused;
    return verdict;
  }
  if (length != 0 && length != message.oldLength) {
    verdict.left = LeftReason::kMessageChanged;
    return verdict;
  }
  // Each field now holds its before or after value. With oldLength 40 and oldUser 7, a record
  // holding 0 and -1, 40 and -1, or 0 and 7 is written back as 40 and 7, while 40 and 7 needs no
  // write. Length 12 with user 7 has already returned as changed, and user 9 as reused whatever
  // the length.
  if (length == message.oldLength && number == message.oldUser) return verdict;
  verdict.write = *record;
  (*verdict.write)[shortmsg::kTextLength] = message.oldLength;
  encodeInt16(&(*verdict.write)[shortmsg::kUserNumber], message.oldUser);
  return verdict;
}

// Tries each file once; later calls return what the first one found. Only ENOENT counts as
// missing: after any other status failure `openFile` is still called. The pointer leads into this
// object and must not outlive it.
CleanupFile* UndoMailFiles::open(Opened& opened, const std::string& path,
                                 CleanupFile (*openFile)(Env&, const std::string&)) {
  if (!opened.tried) {
    opened.tried = true;
    FileStatus status;
    const bool missing =
        !env_.status(resolvePath(env_, path), &status) && env_.lastError() == ENOENT;
    if (!missing) opened.file = openFile(env_, path);
  }
  return opened.file ? &*opened.file : nullptr;
}

CleanupFile* UndoMailFiles::mail() {
  return open(mail_, mailPath_, CleanupFile::mailHeaders);
}

CleanupFile* UndoMailFiles::messages() {
  return open(messages_, messagePath_, CleanupFile::shortMessages);
}

// Leaves `tried` and the file objects set, so a later mail() or messages() would return the closed
// file instead of reopening it: call this after the last user.
void UndoMailFiles::close() {
  if (mail_.file) mail_.file->close();
  if (messages_.file) messages_.file->close();
}

bool UserRecordVerdicts::writes() const {
  return anyWrite(mail) || anyWrite(messages);
}

bool UserRecordVerdicts::leaves() const {
  return anyLeft(mail) || anyLeft(messages);
}

UserRecordVerdicts judgeUserRecords(const UserChange& user, const std::set<int16_t>& usersLeft,
                                    UndoMailFiles& files) {
  UserRecordVerdicts verdicts;
  // One buffer can serve both loops, as a verdict that writes holds its own copy.
  std::vector<uint8_t> record;
  for (const MarkedMail& m : user.mail) {
    // A mark set before the run stays set: the run did not change the header.
    if (m.wasMarked) continue;
    CleanupFile* file = files.mail();
    const RecordVerdict verdict =
        !file ? missingFile(LeftReason::kMailFileMissing)
              : judgeMail(file->read(m.record, &record) ? &record : nullptr, user.user, usersLeft);
    verdicts.mail.emplace_back(m.record, verdict);
  }
  for (const EmptiedMessage& m : user.messages) {
    CleanupFile* file = files.messages();
    const RecordVerdict verdict =
        !file ? missingFile(LeftReason::kMessageFileMissing)
              : judgeMessage(m, file->read(m.record, &record) ? &record : nullptr);
    verdicts.messages.emplace_back(m.record, verdict);
  }
  return verdicts;
}

void writeUserRecords(const UserRecordVerdicts& verdicts, int16_t user, UndoMailFiles& files,
                      std::vector<LeftItem>& left, std::vector<uint32_t>* mail,
                      std::vector<uint32_t>* messages) {
  for (const auto& [index, verdict] : verdicts.mail)
    apply(files.mail(), index, verdict, user, *mail, left);
  for (const auto& [index, verdict] : verdicts.messages)
    apply(files.messages(), index, verdict, user, *messages, left);
}

}  // namespace harrowix
