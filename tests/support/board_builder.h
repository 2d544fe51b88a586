// Writes whole boards into a directory from a few lines of test code. Every
// byte the program must not change holds distinctive filler, so comparing a
// whole file before and after a run shows exactly what the run changed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "boardwriter/board_writer.h"
#include "calendar/clock.h"
#include "support/files.h"

namespace harrowix::testkit {

// The filler byte at `offset` of a file; `salt` tells the files apart.
uint8_t fillerByte(uint32_t salt, size_t offset);

using boardwriter::daysBefore;
using boardwriter::storedDate;

struct UserSpec {
  std::string name;
  std::string lastOn;  // stored text, such as "03/05/92" or "12/01/126"
  bool isProtected = false;
  bool deleted = false;
  // Raw length bytes, when a test wants damaged fields.
  std::optional<uint8_t> nameLength = std::nullopt;
  std::optional<uint8_t> dateLength = std::nullopt;
};

struct MailSpec {
  int16_t partyA;
  int16_t partyB;
  bool marked = false;
};

struct ShortMessageSpec {
  int16_t user;
  std::string text;
};

class BoardBuilder {
 public:
  // The directory texts stored in Vellomar.dat; the default board keeps
  // everything in the directory itself (empty texts) except the log.
  BoardBuilder& dataDirectory(const std::string& text);
  BoardBuilder& mailDirectory(const std::string& text);
  BoardBuilder& logDirectory(const std::string& text);
  BoardBuilder& plainLogSwitch(uint8_t value);
  BoardBuilder& userCount(int16_t count);

  // Adds a user and returns its user number (records 0 and 1 come first).
  int16_t addUser(const UserSpec& user);
  BoardBuilder& addMail(const MailSpec& mail);
  BoardBuilder& addShortMessage(const ShortMessageSpec& message);
  // An index entry pointing to `user`.
  BoardBuilder& addIndexEntry(int16_t user);
  // One index entry for every user added so far.
  BoardBuilder& indexAllUsers();
  // Bytes appended after the last whole record of a file.
  BoardBuilder& trailingBytes(const std::string& fileName, size_t count);
  // Contents of Harrowix.DAT; nullopt leaves the file out.
  BoardBuilder& lastRun(std::optional<std::string> contents);

  // Writes Vellomar.dat in `root` and the other files where its directory
  // texts point (relative to `root`); creates those directories.
  void write(const std::string& root) const;

  // The bytes of each file as write() makes them.
  Bytes configBytes() const;
  Bytes userBytes() const;
  Bytes mailBytes() const;
  Bytes shortMessageBytes() const;
  Bytes indexBytes() const;

  const std::string& dataDir() const { return dataDir_; }
  const std::string& mailDir() const { return mailDir_; }
  const std::string& logDir() const { return logDir_; }

 private:
  std::string dataDir_;
  std::string mailDir_;
  std::string logDir_ = "logs/";
  uint8_t plainLogSwitch_ = 0;
  int16_t userCount_ = 0;
  bool userCountSet_ = false;
  std::vector<UserSpec> users_;
  std::vector<MailSpec> mail_;
  std::vector<ShortMessageSpec> shortMessages_;
  std::vector<int16_t> index_;
  std::vector<std::pair<std::string, size_t>> trailing_;
  std::optional<std::string> lastRun_ = std::string();
};

// Offsets of records and fields, for building expected bytes.
size_t userOffset(int16_t userNumber);
size_t mailOffset(size_t recordIndex);
size_t shortMessageOffset(size_t recordIndex);

}  // namespace harrowix::testkit
