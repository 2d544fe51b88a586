// The report as text: the board summary, the inconsistencies, the chart of
// days since the last call and, with a threshold, what a run would do.
// Colours go through the console, so they appear only on a terminal.
#pragma once

#include <string>

#include "calendar/clock.h"
#include "console/console.h"
#include "report/report_run.h"

namespace harrowix {

// What the report says when another process holds the lock of users.dat.
std::string lockedText(const BoardSurvey& board);

// The one line describing an inconsistency.
std::string describeInconsistency(const Inconsistency& problem, const BoardSurvey& board);

void renderReport(const BoardReport& report, const Today& today, Console& console);

}  // namespace harrowix
