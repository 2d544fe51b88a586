/*
 * Builds a board in memory and then writes it out. The put functions each aim a RecordWriter at
 * one record of a byte buffer and chain its field writes, and every field ends in
 * RecordWriter::put, the one place that checks bounds. Buffers never grow here, so a caller must
 * size and fill them before putting fields; whatever does not fit is dropped without an error.
 * writeBoard then creates the directories, takes the file paths from boardPaths and passes each
 * buffer to writeFile.
 */
#include "boardwriter/board_writer.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <stdexcept>

#include "base/coding.h"
#include "bbsfiles/layouts.h"

namespace harrowix::boardwriter {

namespace {

// An index entry begins with the name it files the user under.
constexpr size_t kIndexName = 0;

}  // namespace

RecordWriter::RecordWriter(Bytes& file, size_t recordSize, size_t index)
    : file_(file), size_(recordSize), index_(index) {}

void RecordWriter::put(size_t field, const uint8_t* bytes, size_t count) {
  // The record ends where the file ends, if that comes first; a record past
  // the end of the file has no bytes at all.
  if (size_ == 0 || index_ > file_.size() / size_) return;
  // The check above divides instead of multiplying, so a huge index cannot overflow this product.
  // An index equal to the number of whole records passes, because a cut-off record may follow
  // them: with 25 bytes and 10-byte records, index 2 starts at 20 and has a length of 5.
  const size_t start = index_ * size_;
  const size_t length = std::min(size_, file_.size() - start);
  if (field >= length) return;
  std::copy(bytes, bytes + std::min(count, length - field),
            file_.begin() + static_cast<long>(start + field));
}

// The text is cut only at the record's end, not at its field's width, so a long one runs into the
// bytes behind it. Fields put later in the chain overwrite that overrun.
RecordWriter& RecordWriter::text(size_t field, const std::string& text,
                                 std::optional<uint8_t> lengthByte) {
  byte(field, lengthByte ? *lengthByte : static_cast<uint8_t>(text.size()));
  put(field + 1, reinterpret_cast<const uint8_t*>(text.data()), text.size());
  return *this;
}

RecordWriter& RecordWriter::number(size_t field, int16_t value) {
  uint8_t bytes[2];
  encodeInt16(bytes, value);
  put(field, bytes, sizeof bytes);
  return *this;
}

RecordWriter& RecordWriter::byte(size_t field, uint8_t value) {
  put(field, &value, 1);
  return *this;
}

void putDirectories(Bytes& config, const DirectoryTexts& texts) {
  RecordWriter(config, config::kRecordSize)
      .text(config::kDataDirectory, texts.data)
      .text(config::kLogDirectory, texts.log)
      .text(config::kMailDirectory, texts.mail);
}

void putUser(Bytes& users, int16_t userNumber, const UserFields& fields) {
  // A negative number turns into a huge index in this cast, which put ignores, so it changes
  // nothing.
  RecordWriter(users, user::kRecordSize, static_cast<size_t>(userNumber))
      .text(user::kName, fields.name, fields.nameLength)
      .text(user::kLastOnDate, fields.lastOn, fields.dateLength)
      .byte(user::kGuardFlags, fields.guardFlags)
      .byte(user::kStatusFlags, fields.statusFlags);
}

void putMailHeader(Bytes& mail, size_t index, int16_t partyA, int16_t partyB, uint8_t status) {
  RecordWriter(mail, mail::kRecordSize, index)
      .number(mail::kPartyUserA, partyA)
      .number(mail::kPartyUserB, partyB)
      .byte(mail::kStatus, status);
}

void putShortMessage(Bytes& messages, size_t index, int16_t user,
                     const std::optional<std::string>& text) {
  RecordWriter record(messages, shortmsg::kRecordSize, index);
  // Without a text, its length byte and characters keep what the buffer held; they are not
  // cleared.
  if (text) record.text(shortmsg::kTextLength, *text);
  record.number(shortmsg::kUserNumber, user);
}

void putIndexEntry(Bytes& index, size_t entry, int16_t user,
                   const std::optional<std::string>& name) {
  RecordWriter record(index, userindex::kRecordSize, entry);
  if (name) record.text(kIndexName, *name);
  record.number(userindex::kUserNumber, user);
}

std::string storedDate(const CalendarDate& date) {
  // The year is not padded or cut to two digits: 5 March 1992 gives 03/05/92, and the same day in
  // 2026 gives 03/05/126.
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d/%02d/%d", date.month, date.day, date.year - 1900);
  return buf;
}

CalendarDate daysBefore(const CalendarDate& date, int days) {
  std::tm t{};
  t.tm_year = date.year - 1900;
  t.tm_mon = date.month - 1;
  // The day may drop to zero or below; mktime carries it into earlier months and years. One day
  // before 1 March 2024 is day 0 of March, which comes back as 29 February.
  t.tm_mday = date.day - days;
  // Midday, so a change of summer time never moves the date.
  t.tm_hour = 12;
  t.tm_isdst = -1;
  std::mktime(&t);
  return CalendarDate{t.tm_year + 1900, t.tm_mon + 1, t.tm_mday};
}

namespace {

// An empty directory gives the root with a slash after it. Callers append file names directly, so
// a directory that is not empty must bring its own final slash.
std::string below(const std::string& root, const std::string& dir) {
  if (!dir.empty() && dir[0] == '/') return dir;
  return root + "/" + dir;
}

// Creates every missing directory along `path`.
void makeDirectories(const std::string& path) {
  // Results of mkdir are ignored, since directories that exist already fail too; one that could
  // not be made shows when writeFile cannot open a file in it.
  std::string partial;
  for (size_t i = 0; i < path.size(); ++i) {
    partial += path[i];
    if (path[i] == '/' && partial != "/") ::mkdir(partial.c_str(), 0777);
  }
  ::mkdir(path.c_str(), 0777);
}

}  // namespace

BoardPaths boardPaths(const std::string& root, const BoardPlaces& places) {
  const std::string data = below(root, places.dataDir);
  const bool upper = places.upperCase;
  BoardPaths p;
  p.config = root + (upper ? "/VELLOMAR.DAT" : "/Vellomar.dat");
  p.users = data + (upper ? "USERS.DAT" : "users.dat");
  p.index = data + (upper ? "USERS.IDX" : "users.idx");
  p.mail = below(root, places.mailDir) + (upper ? "EMAIL.HDR" : "email.hdr");
  p.shortMessages = data + (upper ? "SHORTMSG.DAT" : "shortmsg.dat");
  p.lastRun = data + (upper ? "HARROWIX.DAT" : "Harrowix.DAT");
  p.sysopLog = below(root, places.logDir) + "SYSOP.LOG";
  return p;
}

void writeBoard(const std::string& root, const BoardPlaces& places, const BoardFiles& files) {
  for (const std::string* dir : {&places.dataDir, &places.mailDir, &places.logDir})
    makeDirectories(below(root, *dir));
  const BoardPaths paths = boardPaths(root, places);
  writeFile(paths.config, files.config);
  writeFile(paths.users, files.users);
  writeFile(paths.index, files.index);
  writeFile(paths.shortMessages, files.shortMessages);
  writeFile(paths.mail, files.mail);
  if (files.lastRun) writeFile(paths.lastRun, *files.lastRun);
  if (files.sysopLog) writeFile(paths.sysopLog, *files.sysopLog);
}

void writeFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + path);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

}  // namespace harrowix::boardwriter
