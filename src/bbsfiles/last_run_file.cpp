/*
 * Reads the day number at the start of the last-run file, can keep the file's bytes as well,
 * replaces the file by way of a temporary beside it, and judges a stored day against today.
 */
#include "bbsfiles/last_run_file.h"

#include "base/file_names.h"
#include "base/int_text.h"
#include "bbsfiles/left_temporaries.h"
#include "bbsfiles/read_failure.h"

namespace harrowix {

namespace {
constexpr size_t kReadBlock = 4096;
}  // namespace

bool readLastRunDay(File& file, int16_t* day, std::vector<uint8_t>* contents, bool* tooLong) {
  // Read as a stream: white space before the number may be any length, and
  // memory stays at one block however long it is.
  IntegerLiteralReader reader;
  char block[kReadBlock];
  bool more = true;
  bool keep = contents != nullptr;
  if (tooLong) *tooLong = false;
  // The number and the copy end independently: without `contents` reading stops once the number is
  // over, with it the loop goes on to the end of the file or the limit.
  while (more || keep) {
    const ReadResult got = file.read(block, sizeof block);
    if (got.failed) stopReading(StopFile::kLastRun, file.path(), file.lastError());
    if (got.bytes == 0) break;
    if (keep) {
      // Bytes are appended, so anything already in `contents` stays in front and counts towards
      // the limit.
      contents->insert(contents->end(), block, block + got.bytes);
      if (contents->size() > kLastRunContentsKept) {
        keep = false;
        contents->clear();
        contents->shrink_to_fit();
        if (tooLong) *tooLong = true;
      }
    }
    for (size_t i = 0; i < got.bytes && more; ++i)
      more = reader.take(block[i]);
  }
  *day = 0;
  if (reader.value(day)) return true;
  *day = 0;
  return false;
}

std::optional<ReplaceFailure> writeLastRunFile(Env& env, const std::string& path,
                                               const std::vector<uint8_t>& contents,
                                               Diagnostics* notices) {
  const std::string temp = temporaryBeside(env, path, kLastRunTempName);
  return tryReplaceFile(env, path, temp, contents,
                        {StopFile::kLastRunTemp, StopFile::kLastRun, FailedTemporary::kRemoved},
                        notices);
}

bool dateLooksWrong(int16_t lastRunDay, int16_t guardDays, DayNumber today) {
  // Day 0 never looks wrong. With day 100 and 30 guard days, today 130 passes and 131 looks wrong.
  return lastRunDay != 0 && static_cast<int32_t>(lastRunDay) + guardDays < today;
}

}  // namespace harrowix
