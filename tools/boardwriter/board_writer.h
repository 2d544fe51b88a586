// Writes Vellomar boards: the fields of each kind of record, the stored
// last-on dates, and the board's files in their directories. The sample tool,
// the tests' board builder and the fuzz target all write their boards through
// it; none of it is part of the programs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "calendar/clock.h"

namespace harrowix::boardwriter {

using Bytes = std::vector<uint8_t>;

// Writes the fields of one record of a file: record `index` of
// `recordSize`-byte records, or the file's only record. Where the file ends
// sooner, the record ends there. No byte is ever written past the record's
// end: what would fall there is left out.
class RecordWriter {
 public:
  RecordWriter(Bytes& file, size_t recordSize, size_t index = 0);

  // A length-prefixed text: the length byte (the text's length unless
  // `lengthByte` is given), then as much of the text as the record holds.
  RecordWriter& text(size_t field, const std::string& text,
                     std::optional<uint8_t> lengthByte = std::nullopt);
  // A 16-bit little-endian number.
  RecordWriter& number(size_t field, int16_t value);
  RecordWriter& byte(size_t field, uint8_t value);

 private:
  void put(size_t field, const uint8_t* bytes, size_t count);

  Bytes& file_;
  size_t size_;
  size_t index_;
};

// The three directory texts of Vellomar.dat, as stored.
struct DirectoryTexts {
  std::string data;
  std::string log;
  std::string mail;
};
void putDirectories(Bytes& config, const DirectoryTexts& texts);

struct UserFields {
  std::string name;
  std::string lastOn;  // stored text, such as "03/05/92" or "12/01/126"
  uint8_t guardFlags = 0;
  uint8_t statusFlags = 0;
  // Raw length bytes, for damaged fields.
  std::optional<uint8_t> nameLength = std::nullopt;
  std::optional<uint8_t> dateLength = std::nullopt;
};
// The user's fields in record `userNumber` of users.dat.
void putUser(Bytes& users, int16_t userNumber, const UserFields& fields);

void putMailHeader(Bytes& mail, size_t index, int16_t partyA, int16_t partyB, uint8_t status);

// A short message's receiver and, when given, its text.
void putShortMessage(Bytes& messages, size_t index, int16_t user,
                     const std::optional<std::string>& text = std::nullopt);

// An index entry's user number and, when given, the name it files the user
// under.
void putIndexEntry(Bytes& index, size_t entry, int16_t user,
                   const std::optional<std::string>& name = std::nullopt);

// A stored last-on date: MM/DD/ followed by the year minus 1900.
std::string storedDate(const CalendarDate& date);
// The calendar date `days` days before `date`.
CalendarDate daysBefore(const CalendarDate& date, int days);

// The files of a board as bytes.
struct BoardFiles {
  Bytes config;
  Bytes users;
  Bytes index;
  Bytes mail;
  Bytes shortMessages;
  // Harrowix.DAT and SYSOP.LOG; nullopt leaves the file out.
  std::optional<Bytes> lastRun = std::nullopt;
  std::optional<Bytes> sysopLog = std::nullopt;
};

// Where a board's directories lie: empty for the board's directory itself,
// otherwise a path ending in '/', relative to the board's directory unless it
// is absolute. `upperCase` names the files as on a board copied from DOS.
struct BoardPlaces {
  std::string dataDir;
  std::string mailDir;
  std::string logDir;
  bool upperCase = false;
};

// The path of every file of a board in `root`.
struct BoardPaths {
  std::string config;
  std::string users;
  std::string index;
  std::string mail;
  std::string shortMessages;
  std::string lastRun;
  std::string sysopLog;
};
BoardPaths boardPaths(const std::string& root, const BoardPlaces& places);

// Creates `root` and the board's directories and writes every file there.
// Throws std::runtime_error when a file cannot be written.
void writeBoard(const std::string& root, const BoardPlaces& places, const BoardFiles& files);

// Writes a whole file; throws std::runtime_error("cannot write <path>").
void writeFile(const std::string& path, const Bytes& bytes);

}  // namespace harrowix::boardwriter
