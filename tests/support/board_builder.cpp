/*
 * Collects the description of a board in member lists and settings, then turns it into file images
 * on demand. Most setters return the builder for chaining, while addUser gives back the new number
 * so that mail and index entries can name it. Each image starts as salted filler, gets its fields
 * written over that, and ends with any trailing bytes. The image methods are const and depend only
 * on the collected state, so a test can call them before or after write() and get the same bytes.
 */
#include "support/board_builder.h"

#include "bbsfiles/layouts.h"

namespace harrowix::testkit {

using boardwriter::BoardFiles;
using boardwriter::BoardPlaces;
using boardwriter::putDirectories;
using boardwriter::putIndexEntry;
using boardwriter::putMailHeader;
using boardwriter::putShortMessage;
using boardwriter::putUser;
using boardwriter::RecordWriter;
using boardwriter::writeBoard;

namespace {

// Salts per file, so no two files share filler.
constexpr uint32_t kConfigSalt = 1, kUserSalt = 2, kMailSalt = 3, kShortSalt = 4, kIndexSalt = 5;
// Filler of flag bytes keeps the bits the program owns clear and every other
// bit set in a pattern, so a change to a neighbouring bit shows.
constexpr uint8_t kGuardFiller = 0x35;       // bit 7 clear
constexpr uint8_t kStatusFiller = 0x59;      // bit 1 clear
constexpr uint8_t kMailStatusFiller = 0xA6;  // bit 0 clear

// A flag byte: the filler, and `bit` when it is set.
uint8_t withBit(uint8_t filler, uint8_t bit, bool set) {
  // The bit is only ever added, so a filler that already had it set would make the flag read as
  // set for every record. With bit 0x02, 0x59 stays 0x59 or becomes 0x5B.
  return static_cast<uint8_t>(filler | (set ? bit : 0));
}

// `base` is the file offset of the first byte, so a piece made on its own gets the filler of its
// final position.
Bytes filled(uint32_t salt, size_t size, size_t base = 0) {
  Bytes b(size);
  for (size_t i = 0; i < size; ++i)
    b[i] = fillerByte(salt, base + i);
  return b;
}

void appendTrailing(Bytes& bytes, const std::vector<std::pair<std::string, size_t>>& trailing,
                    const std::string& name, uint32_t salt) {
  // Several entries for one file add up in the order given. A name that matches none of the names
  // passed in by the image methods has no effect.
  for (const auto& [file, count] : trailing) {
    if (file != name) continue;
    Bytes tail = filled(salt + 100, count, bytes.size());
    bytes.insert(bytes.end(), tail.begin(), tail.end());
  }
}

}  // namespace

uint8_t fillerByte(uint32_t salt, size_t offset) {
  // Unsigned arithmetic wraps, so large offsets are fine and the same salt and offset give the
  // same byte on each run.
  uint32_t x = static_cast<uint32_t>(offset) * 2654435761u + salt * 40503u;
  return static_cast<uint8_t>((x >> 13) ^ (x >> 24) ^ salt);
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
  // The flag, not the value, marks the count as chosen, so a test can store 0 or a count that
  // disagrees with the users.
  userCountSet_ = true;
  return *this;
}

int16_t BoardBuilder::addUser(const UserSpec& user) {
  users_.push_back(user);
  // The size is taken after the push: the first user makes it 1 and gets number 2.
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
  // Appends to the entries already there, so a second call duplicates them, and users added later
  // get none.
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
  // The order here is data, log, mail, unlike BoardPlaces in write(); all are strings, so a swap
  // would still compile.
  putDirectories(b, {dataDir_, logDir_, mailDir_});
  RecordWriter(b, config::kRecordSize)
      .byte(config::kPlainLogSwitch, plainLogSwitch_)
      .number(config::kUserCount, userCountSet_ ? userCount_ : static_cast<int16_t>(users_.size()));
  appendTrailing(b, trailing_, "Vellomar.dat", kConfigSalt);
  return b;
}

Bytes BoardBuilder::userBytes() const {
  Bytes b = filled(kUserSalt, user::kRecordSize * (users_.size() + 2));
  // Records 0 and 1 hold no added user; their own salt sets them apart from the filler in the user
  // records.
  for (size_t i = 0; i < user::kRecordSize * 2; ++i)
    b[i] = fillerByte(kUserSalt + 50, i);
  for (size_t i = 0; i < users_.size(); ++i) {
    const UserSpec& u = users_[i];
    putUser(b, static_cast<int16_t>(i + 2),
            {u.name, u.lastOn, withBit(kGuardFiller, user::kProtectedBit, u.isProtected),
             withBit(kStatusFiller, user::kDeletedBit, u.deleted), u.nameLength, u.dateLength});
  }
  appendTrailing(b, trailing_, "users.dat", kUserSalt);
  return b;
}

Bytes BoardBuilder::mailBytes() const {
  Bytes b = filled(kMailSalt, mail::kRecordSize * mail_.size());
  for (size_t i = 0; i < mail_.size(); ++i) {
    putMailHeader(b, i, mail_[i].partyA, mail_[i].partyB,
                  withBit(kMailStatusFiller, mail::kDeletedBit, mail_[i].marked));
  }
  appendTrailing(b, trailing_, "email.hdr", kMailSalt);
  return b;
}

Bytes BoardBuilder::shortMessageBytes() const {
  Bytes b = filled(kShortSalt, shortmsg::kRecordSize * shortMessages_.size());
  for (size_t i = 0; i < shortMessages_.size(); ++i)
    putShortMessage(b, i, shortMessages_[i].user, shortMessages_[i].text);
  appendTrailing(b, trailing_, "shortmsg.dat", kShortSalt);
  return b;
}

Bytes BoardBuilder::indexBytes() const {
  Bytes b = filled(kIndexSalt, userindex::kRecordSize * index_.size());
  for (size_t i = 0; i < index_.size(); ++i)
    putIndexEntry(b, i, index_[i]);
  appendTrailing(b, trailing_, "users.idx", kIndexSalt);
  return b;
}

void BoardBuilder::write(const std::string& root) const {
  // The images go in by position and share one type, so the order must follow BoardFiles: index
  // before mail.
  BoardFiles files{configBytes(), userBytes(), indexBytes(), mailBytes(), shortMessageBytes()};
  // An empty string still sets lastRun, to zero bytes; only nullopt leaves it unset.
  if (lastRun_) files.lastRun = Bytes(lastRun_->begin(), lastRun_->end());
  writeBoard(root, BoardPlaces{dataDir_, mailDir_, logDir_}, files);
}

size_t userOffset(int16_t userNumber) {
  // The number is itself the record index, with nothing to subtract: user 2 starts two records in.
  // A negative number would convert to a huge offset.
  return static_cast<size_t>(userNumber) * user::kRecordSize;
}
size_t mailOffset(size_t recordIndex) {
  return recordIndex * mail::kRecordSize;
}
size_t shortMessageOffset(size_t recordIndex) {
  return recordIndex * shortmsg::kRecordSize;
}

}  // namespace harrowix::testkit
