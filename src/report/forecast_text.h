// The report's section on what a run would do: whom it weeds, spares and
// passes over, where it would stop, and what it changes in each file.
#pragma once

#include <string>

#include "console/console.h"
#include "report/report_run.h"

namespace harrowix {

// The text of a predicted stop: what failed (in the stop's own message
// where the report quotes it) and, by the phase the stop came in, what the
// run has done by then.
std::string predictedStopText(const RunForecast& forecast);

// The section, after a heading with the run's command line.
void renderForecast(const BoardReport& report, Console& console);

}  // namespace harrowix
