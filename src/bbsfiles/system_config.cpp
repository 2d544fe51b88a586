#include "bbsfiles/system_config.h"

#include <vector>

#include "base/coding.h"
#include "base/fatal_stop.h"
#include "base/int_text.h"
#include "bbsfiles/layouts.h"
#include "bbsfiles/open_failure.h"
#include "bbsfiles/paths.h"
#include "bbsfiles/read_failure.h"
#include "bbsfiles/record_file.h"

namespace harrowix {

namespace {

std::unique_ptr<File> openConfig(Env& env, OpenMode mode) {
  const std::string path = resolvePath(env, kConfigFileName);
  std::unique_ptr<File> file = env.open(path, mode);
  // Read at the start, written at the count update.
  const StopSide side = mode == OpenMode::kRead ? StopSide::kReading : StopSide::kWriting;
  if (!file) stopOpening(env, StopFile::kConfig, path, env.lastError(), side);
  return file;
}

// Reads the whole record; a file shorter than a record has no defined fields
// and is never written back.
std::vector<uint8_t> readRecord(File& file) {
  std::vector<uint8_t> record(config::kRecordSize);
  const ReadResult got = file.read(record.data(), record.size());
  if (got.failed) stopReading(StopFile::kConfig, file.path(), file.lastError());
  if (got.bytes != record.size()) fatalStop({StopFile::kConfig, StopOp::kTooShort}, file.path());
  return record;
}

std::string directoryOf(Env& env, const std::vector<uint8_t>& record, size_t offset) {
  return directoryPrefix(env, copyLengthPrefixed(record, offset));
}

}  // namespace

SystemConfig readSystemConfig(Env& env, const std::string& logName) {
  std::vector<uint8_t> record;
  {
    // The file is closed before the directories are looked up; the decoding below needs just the
    // copied record.
    std::unique_ptr<File> file = openConfig(env, OpenMode::kRead);
    record = readRecord(*file);
    file->close();
  }
  SystemConfig result;
  result.plainLogSwitch = record[config::kPlainLogSwitch] != 0;
  result.userCount = decodeInt16(&record[config::kUserCount]);
  // The prefixes are joined to the file names as they stand, so a separator must already be part
  // of the directory text. An empty prefix names files in the current directory.
  const std::string data = directoryOf(env, record, config::kDataDirectory);
  const std::string log = directoryOf(env, record, config::kLogDirectory);
  const std::string mail = directoryOf(env, record, config::kMailDirectory);
  result.paths.userFile = data + kUserFileName;
  result.paths.shortMessageFile = data + kShortMessageFileName;
  result.paths.userIndex = data + kUserIndexName;
  result.paths.lastRunFile = data + kLastRunFileName;
  result.paths.mailHeaderFile = mail + kMailHeaderFileName;
  result.paths.activityLog = log + logName;
  result.paths.undoJournal = data + kUndoJournalName;
  return result;
}

namespace {

std::vector<uint8_t> readRecordFromStart(File& file) {
  if (!file.seek(0)) fatalStop({StopFile::kConfig, StopOp::kRead}, file.path(), file.lastError());
  return readRecord(file);
}

// The record is read again right after the hook (which may wait for the
// disk) and written from what it holds then: a count the BBS changed
// meanwhile has the change made from it, told to the hook again.
std::unique_ptr<File> changeUserCount(Env& env, int64_t change, const CountHook& beforeWrite) {
  std::unique_ptr<File> file = openConfig(env, OpenMode::kReadWrite);
  std::vector<uint8_t> record = readRecord(*file);
  int16_t after = 0;
  for (;;) {
    const int16_t before = decodeInt16(record.data() + config::kUserCount);
    after = wrap16(before + change);
    if (beforeWrite) beforeWrite(before, after);
    record = readRecordFromStart(*file);
    if (decodeInt16(record.data() + config::kUserCount) == before) break;
  }
  encodeInt16(record.data() + config::kUserCount, after);
  if (!file->seek(0) || !file->write(record.data(), record.size()))
    fatalStop({StopFile::kConfig, StopOp::kWrite}, file->path(), file->lastError());
  return file;
}

}  // namespace

std::unique_ptr<File> lowerUserCount(Env& env, int64_t weededCount, const CountHook& beforeWrite) {
  return changeUserCount(env, -weededCount, beforeWrite);
}

std::unique_ptr<File> raiseUserCount(Env& env, int64_t restoredCount,
                                     const CountHook& beforeWrite) {
  return changeUserCount(env, restoredCount, beforeWrite);
}

}  // namespace harrowix
