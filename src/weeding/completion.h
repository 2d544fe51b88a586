// The end of a run: the index and the user count follow the weeded users, and
// the console and the log say how the run ended.
#pragma once

#include <memory>

#include "log/activity_log.h"
#include "weeding/run_context.h"
#include "weeding/weeding_pass.h"

namespace harrowix {

// Returns the configuration file when it was opened for the user count; it
// stays open until the run's final close.
std::unique_ptr<File> completeRun(RunContext& ctx, const WeededList& weeded, ActivityLog& log);

}  // namespace harrowix
