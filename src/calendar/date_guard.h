// The guard against a system clock that has jumped forward: the day of the
// previous run lives in the last-run file; a run more than guardDays after it
// warns, logs and asks whether to go on.
#pragma once

#include "app/run_context.h"
#include "log/activity_log.h"

namespace harrowix {

// The day number a last-run file holds: one integer as integer literals are
// written, held in 16 bits; false (and 0) when it holds no number.
bool readLastRunDay(File& file, int16_t* day);

// Whether a run today raises the date warning: the last run is known and
// lies more than guardDays back. The sum is formed in full width, so a huge
// guard makes the check lenient rather than wrap.
bool dateLooksWrong(int16_t lastRunDay, int16_t guardDays, DayNumber today);

// Reads the last-run file, warns and asks when needed, and writes today's day
// number into it. An answer of N ends the run with exit status 1 and leaves
// the file as it was.
void runDateGuard(RunContext& ctx, ActivityLog& log);

}  // namespace harrowix
