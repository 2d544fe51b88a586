// The report as text: the board summary, the inconsistencies, the chart of
// days since the last call and, with a threshold, what a run would do.
// Colours go through the console, so they appear only on a terminal.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "calendar/clock.h"
#include "console/console.h"
#include "report/report_run.h"

namespace harrowix {

// What the report says when another process holds the lock of users.dat.
std::string lockedText(const BoardSurvey& board);

// The one line describing an inconsistency.
std::string describeInconsistency(const Inconsistency& problem, const BoardSurvey& board);

// Characters a text takes on the terminal (UTF-8, every character one column).
size_t displayWidth(std::string_view text);

void renderReport(const BoardReport& report, const Today& today, Console& console);

}  // namespace harrowix
