// The phases of a run after the start-up, in their order: configuration, user
// file, activity log, date guard, weeding pass, completion, close. The run and
// the report's dry run both go through this one function.
#pragma once

#include "weeding/run_context.h"

namespace harrowix {

// Carries out every phase against ctx's file seam, console and keys. A fatal
// stop throws; every file opened here is closed on the way out.
void runPhases(RunContext& ctx);

}  // namespace harrowix
