#include "bbsfiles/last_run_file.h"

#include <string>

#include "base/int_text.h"

namespace harrowix {

namespace {
constexpr size_t kReadBlock = 4096;
}  // namespace

bool readLastRunDay(File& file, int16_t* day) {
  // The whole file: white space before the number may be any length.
  std::string text;
  char block[kReadBlock];
  int64_t got;
  while ((got = file.read(block, sizeof block)) > 0)
    text.append(block, static_cast<size_t>(got));
  *day = 0;
  if (readIntegerLiteral16(text, day)) return true;
  *day = 0;
  return false;
}

bool dateLooksWrong(int16_t lastRunDay, int16_t guardDays, DayNumber today) {
  return lastRunDay != 0 && static_cast<int32_t>(lastRunDay) + guardDays < today;
}

}  // namespace harrowix
