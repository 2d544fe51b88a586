// The report as one JSON document for programs: the board's facts, every
// examined user and, with <days>, what the run would do. Names and texts
// from the board are decoded from code page 437 to UTF-8; numbers are JSON
// numbers; dates are given as stored and as ISO 8601 (null when the stored
// text is no real date). The keys are listed in harrowix-report(1).
#pragma once

#include <string>

#include "report/report_run.h"

namespace harrowix {

// Version of the document's keys; raised only when a key changes meaning or
// goes away, never for a key added.
constexpr int kReportJsonFormat = 1;

std::string renderJson(const BoardReport& report, const Today& today);

}  // namespace harrowix
