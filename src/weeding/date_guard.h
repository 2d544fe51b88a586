// The guard against a system clock that has jumped forward: the day of the
// previous run lives in the last-run file; a run more than guardDays after it
// warns, logs and asks whether to go on.
#pragma once

#include "log/activity_log.h"
#include "weeding/run_context.h"

namespace harrowix {

// Reads the last-run file, warns and asks when needed, and writes today's day
// number into it. An answer of N ends the run with exit status 1 and leaves
// the file as it was.
void runDateGuard(RunContext& ctx, ActivityLog& log);

}  // namespace harrowix
