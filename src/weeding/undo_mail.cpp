#include "weeding/undo_mail.h"

#include "base/coding.h"
#include "bbsfiles/layouts.h"

namespace harrowix {

namespace {

bool holdsMark(const std::vector<uint8_t>& header) {
  return (header[mail::kStatus] & mail::kDeletedBit) != 0;
}

// Notes the verdict on record `index` of `file` and writes the record back.
void apply(CleanupFile& file, uint32_t index, const RecordVerdict& verdict, int16_t user,
           std::vector<uint32_t>& written, std::vector<LeftItem>& left) {
  if (verdict.left) left.push_back({user, index, *verdict.left});
  if (!verdict.write) return;
  file.write(index, *verdict.write);
  written.push_back(index);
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
  if (!parties.contains(user)) {
    verdict.left = LeftReason::kMailNotTheUsers;
    return verdict;
  }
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
  if (length == message.oldLength && number == message.oldUser) return verdict;
  verdict.write = *record;
  (*verdict.write)[shortmsg::kTextLength] = message.oldLength;
  encodeInt16(&(*verdict.write)[shortmsg::kUserNumber], message.oldUser);
  return verdict;
}

CleanupFile& UndoMailFiles::mail() {
  if (!mail_) mail_ = CleanupFile::mailHeaders(env_, mailPath_);
  return *mail_;
}

CleanupFile& UndoMailFiles::messages() {
  if (!messages_) messages_ = CleanupFile::shortMessages(env_, messagePath_);
  return *messages_;
}

void UndoMailFiles::close() {
  if (mail_) mail_->close();
  if (messages_) messages_->close();
}

std::vector<uint32_t> putBackMail(const UserChange& user, const std::set<int16_t>& usersLeft,
                                  UndoMailFiles& files, std::vector<LeftItem>& left) {
  std::vector<uint32_t> cleared;
  std::vector<uint8_t> header;
  for (const MarkedMail& m : user.mail) {
    // A mark set before the run stays set: the run did not change the header.
    if (m.wasMarked) continue;
    const bool whole = files.mail().read(m.record, &header);
    apply(files.mail(), m.record, judgeMail(whole ? &header : nullptr, user.user, usersLeft),
          user.user, cleared, left);
  }
  return cleared;
}

std::vector<uint32_t> putBackMessages(const UserChange& user, UndoMailFiles& files,
                                      std::vector<LeftItem>& left) {
  std::vector<uint32_t> restored;
  std::vector<uint8_t> message;
  for (const EmptiedMessage& m : user.messages) {
    const bool whole = files.messages().read(m.record, &message);
    apply(files.messages(), m.record, judgeMessage(m, whole ? &message : nullptr), user.user,
          restored, left);
  }
  return restored;
}

}  // namespace harrowix
