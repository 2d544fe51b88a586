#include "support/board_builder.h"

#include <sys/stat.h>

#include <cstdio>
#include <ctime>
#include <stdexcept>

#include "base/coding.h"
#include "bbsfiles/layouts.h"

namespace harrowix::testkit {

namespace {

// Salts per file, so no two files share filler.
constexpr uint32_t kConfigSalt = 1, kUserSalt = 2, kMailSalt = 3, kShortSalt = 4, kIndexSalt = 5;
// Filler of flag bytes keeps the bits the program owns clear and every other
// bit set in a pattern, so a change to a neighbouring bit shows.
constexpr uint8_t kGuardFiller = 0x35;       // bit 7 clear
constexpr uint8_t kStatusFiller = 0x59;      // bit 1 clear
constexpr uint8_t kMailStatusFiller = 0xA6;  // bit 0 clear

Bytes filled(uint32_t salt, size_t size, size_t base = 0) {
  Bytes b(size);
  for (size_t i = 0; i < size; ++i)
    b[i] = fillerByte(salt, base + i);
  return b;
}

void putText(Bytes& record, size_t offset, const std::string& text,
             std::optional<uint8_t> lengthByte = std::nullopt) {
  record[offset] = lengthByte ? *lengthByte : static_cast<uint8_t>(text.size());
  for (size_t i = 0; i < text.size() && offset + 1 + i < record.size(); ++i)
    record[offset + 1 + i] = static_cast<uint8_t>(text[i]);
}

void makeDirs(const std::string& path) {
  std::string partial;
  for (size_t i = 0; i < path.size(); ++i) {
    partial += path[i];
    if (path[i] == '/' && partial != "/") ::mkdir(partial.c_str(), 0777);
  }
  ::mkdir(path.c_str(), 0777);
}

std::string joined(const std::string& root, const std::string& dir) {
  if (!dir.empty() && dir[0] == '/') return dir;
  return root + "/" + dir;
}

void appendTrailing(Bytes& bytes, const std::vector<std::pair<std::string, size_t>>& trailing,
                    const std::string& name, uint32_t salt) {
  for (const auto& [file, count] : trailing) {
    if (file != name) continue;
    Bytes tail = filled(salt + 100, count, bytes.size());
    bytes.insert(bytes.end(), tail.begin(), tail.end());
  }
}

}  // namespace

uint8_t fillerByte(uint32_t salt, size_t offset) {
  uint32_t x = static_cast<uint32_t>(offset) * 2654435761u + salt * 40503u;
  return static_cast<uint8_t>((x >> 13) ^ (x >> 24) ^ salt);
}

std::string storedDate(const CalendarDate& date) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d/%02d/%d", date.month, date.day, date.year - 1900);
  return buf;
}

CalendarDate daysBefore(const CalendarDate& date, int days) {
  std::tm t{};
  t.tm_year = date.year - 1900;
  t.tm_mon = date.month - 1;
  t.tm_mday = date.day - days;
  t.tm_hour = 12;
  t.tm_isdst = -1;
  std::mktime(&t);
  return CalendarDate{t.tm_year + 1900, t.tm_mon + 1, t.tm_mday};
}

BoardBuilder& BoardBuilder::dataDirectory(const std::string& text) {
  dataDir_ = text;
  return *this;
}
BoardBuilder& BoardBuilder::mailDirectory(const std::string& text) {
  mailDir_ = text;
  return *this;
}
BoardBuilder& BoardBuilder::logDirectory(const std::string& text) {
  logDir_ = text;
  return *this;
}
BoardBuilder& BoardBuilder::plainLogSwitch(uint8_t value) {
  plainLogSwitch_ = value;
  return *this;
}
BoardBuilder& BoardBuilder::userCount(int16_t count) {
  userCount_ = count;
  userCountSet_ = true;
  return *this;
}

int16_t BoardBuilder::addUser(const UserSpec& user) {
  users_.push_back(user);
  return static_cast<int16_t>(users_.size() + 1);
}
BoardBuilder& BoardBuilder::addMail(const MailSpec& mail) {
  mail_.push_back(mail);
  return *this;
}
BoardBuilder& BoardBuilder::addShortMessage(const ShortMessageSpec& message) {
  shortMessages_.push_back(message);
  return *this;
}
BoardBuilder& BoardBuilder::addIndexEntry(int16_t user) {
  index_.push_back(user);
  return *this;
}
BoardBuilder& BoardBuilder::indexAllUsers() {
  for (size_t i = 0; i < users_.size(); ++i)
    index_.push_back(static_cast<int16_t>(i + 2));
  return *this;
}
BoardBuilder& BoardBuilder::trailingBytes(const std::string& fileName, size_t count) {
  trailing_.emplace_back(fileName, count);
  return *this;
}
BoardBuilder& BoardBuilder::lastRun(std::optional<std::string> contents) {
  lastRun_ = std::move(contents);
  return *this;
}

Bytes BoardBuilder::configBytes() const {
  Bytes b = filled(kConfigSalt, config::kRecordSize);
  putText(b, config::kDataDirectory, dataDir_);
  putText(b, config::kLogDirectory, logDir_);
  putText(b, config::kMailDirectory, mailDir_);
  b[config::kPlainLogSwitch] = plainLogSwitch_;
  encodeInt16(&b[config::kUserCount],
              userCountSet_ ? userCount_ : static_cast<int16_t>(users_.size()));
  appendTrailing(b, trailing_, "Vellomar.dat", kConfigSalt);
  return b;
}

Bytes BoardBuilder::userBytes() const {
  Bytes b = filled(kUserSalt, user::kRecordSize * (users_.size() + 2));
  for (size_t i = 0; i < user::kRecordSize * 2; ++i)
    b[i] = fillerByte(kUserSalt + 50, i);
  for (size_t i = 0; i < users_.size(); ++i) {
    const UserSpec& u = users_[i];
    Bytes record(b.begin() + static_cast<long>(userOffset(static_cast<int16_t>(i + 2))),
                 b.begin() + static_cast<long>(userOffset(static_cast<int16_t>(i + 3))));
    putText(record, user::kName, u.name, u.nameLength);
    putText(record, user::kLastOnDate, u.lastOn, u.dateLength);
    record[user::kGuardFlags] = kGuardFiller | (u.isProtected ? user::kProtectedBit : 0);
    record[user::kStatusFlags] = kStatusFiller | (u.deleted ? user::kDeletedBit : 0);
    std::copy(record.begin(), record.end(),
              b.begin() + static_cast<long>(userOffset(static_cast<int16_t>(i + 2))));
  }
  appendTrailing(b, trailing_, "users.dat", kUserSalt);
  return b;
}

Bytes BoardBuilder::mailBytes() const {
  Bytes b = filled(kMailSalt, mail::kRecordSize * mail_.size());
  for (size_t i = 0; i < mail_.size(); ++i) {
    uint8_t* r = &b[mailOffset(i)];
    encodeInt16(r + mail::kPartyUserA, mail_[i].partyA);
    encodeInt16(r + mail::kPartyUserB, mail_[i].partyB);
    r[mail::kStatus] = kMailStatusFiller | (mail_[i].marked ? mail::kDeletedBit : 0);
  }
  appendTrailing(b, trailing_, "email.hdr", kMailSalt);
  return b;
}

Bytes BoardBuilder::shortMessageBytes() const {
  Bytes b = filled(kShortSalt, shortmsg::kRecordSize * shortMessages_.size());
  for (size_t i = 0; i < shortMessages_.size(); ++i) {
    Bytes record(b.begin() + static_cast<long>(shortMessageOffset(i)),
                 b.begin() + static_cast<long>(shortMessageOffset(i + 1)));
    putText(record, shortmsg::kTextLength, shortMessages_[i].text);
    encodeInt16(&record[shortmsg::kUserNumber], shortMessages_[i].user);
    std::copy(record.begin(), record.end(), b.begin() + static_cast<long>(shortMessageOffset(i)));
  }
  appendTrailing(b, trailing_, "shortmsg.dat", kShortSalt);
  return b;
}

Bytes BoardBuilder::indexBytes() const {
  Bytes b = filled(kIndexSalt, userindex::kRecordSize * index_.size());
  for (size_t i = 0; i < index_.size(); ++i)
    encodeInt16(&b[i * userindex::kRecordSize + userindex::kUserNumber], index_[i]);
  appendTrailing(b, trailing_, "users.idx", kIndexSalt);
  return b;
}

void BoardBuilder::write(const std::string& root) const {
  const std::string data = joined(root, dataDir_);
  const std::string mail = joined(root, mailDir_);
  makeDirs(data);
  makeDirs(mail);
  makeDirs(joined(root, logDir_));
  writeBytes(root + "/Vellomar.dat", configBytes());
  writeBytes(data + "users.dat", userBytes());
  writeBytes(data + "users.idx", indexBytes());
  writeBytes(data + "shortmsg.dat", shortMessageBytes());
  writeBytes(mail + "email.hdr", mailBytes());
  if (lastRun_) writeText(data + "Harrowix.DAT", *lastRun_);
}

size_t userOffset(int16_t userNumber) {
  return static_cast<size_t>(userNumber) * user::kRecordSize;
}
size_t mailOffset(size_t recordIndex) {
  return recordIndex * mail::kRecordSize;
}
size_t shortMessageOffset(size_t recordIndex) {
  return recordIndex * shortmsg::kRecordSize;
}

}  // namespace harrowix::testkit
