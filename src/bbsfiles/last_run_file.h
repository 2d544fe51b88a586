// The program's last-run file, Harrowix.DAT in the data directory: the day
// number of the previous run, written as one integer. A run more than the
// guard days after it raises the date warning.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bbsfiles/env.h"
#include "bbsfiles/file_util.h"
#include "calendar/day_number.h"

namespace harrowix {

// The days after the last run beyond which the date looks wrong, unless /D says otherwise.
constexpr int16_t kDefaultGuardDays = 30;

// The day number a last-run file holds: one integer as integer literals are
// written, held in 16 bits; false (and 0) when it holds no number. With
// `contents`, the whole file is kept there too when it holds at most
// kLastRunContentsKept bytes; a longer one is read only to its number and
// leaves `contents` empty and *tooLong set. A failed read stops the run with
// "Error reading Harrowix.DAT!".
bool readLastRunDay(File& file, int16_t* day, std::vector<uint8_t>* contents = nullptr,
                    bool* tooLong = nullptr);

// The most bytes of a last-run file that are kept to put it back.
constexpr size_t kLastRunContentsKept = 64 * 1024;

// Writes `contents` as the last-run file at `path` (resolved: the name and
// letter case the file has) in one step: through Harrowix.NEW beside it,
// flushed and renamed over it (over the file its links lead to), so a kill
// or a failed write leaves either the old or the new contents, never an
// empty or half-written file. A failed step is returned, not a stop: the
// temporary's as StopFile::kLastRunTemp, the rename as StopFile::kLastRun.
// The new file keeps the old one's mode and owner where the process may give
// them, and says to `notices` where it may not (file_util.h).
std::optional<ReplaceFailure> writeLastRunFile(Env& env, const std::string& path,
                                               const std::vector<uint8_t>& contents,
                                               Diagnostics* notices = nullptr);

// Whether a run today raises the date warning: the last run is known and
// lies more than guardDays back. The sum is formed in full width, so a huge
// guard makes the check lenient rather than wrap.
bool dateLooksWrong(int16_t lastRunDay, int16_t guardDays, DayNumber today);

}  // namespace harrowix
