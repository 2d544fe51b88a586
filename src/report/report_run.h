// harrowix-report from the command line to the exit status: reads the board,
// works out what a run would do and writes the report or the CSV.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bbsfiles/env.h"
#include "calendar/clock.h"
#include "console/output.h"
#include "report/board_checks.h"
#include "report/board_survey.h"
#include "report/histogram.h"
#include "report/report_command_line.h"
#include "report/run_forecast.h"
#include "report/undo_outlook.h"
#include "weeding/board_account.h"
#include "weeding/program_shell.h"
#include "weeding/run_context.h"

namespace harrowix {

struct BoardReport {
  BoardSurvey survey;
  std::vector<Inconsistency> problems;
  Histogram histogram{};
  std::optional<RunForecast> forecast;  // with a threshold only
  std::optional<UndoOutlook> undo;      // when the board has an undo journal
  // As which account a run works, when the program was told its credentials.
  std::optional<WorkingAccount> account;
};

// Everything the report shows, for the board in the current directory; with
// <days>, a dry run of the run's phases tells what the run would do. Throws
// FatalStop when Vellomar.dat or users.dat is missing or damaged.
BoardReport buildReport(Env& env, const Today& today, const ReportOptions& options);

// harrowix-report as the shell runs it: it only reads the board.
extern const Program kHarrowixReport;

// Runs harrowix-report with `args` (without the program name); the report
// goes to standard output, in colour on a terminal unless NO_COLOR is set,
// messages to standard error. Returns 0, or 1 after a message.
int runReport(const std::vector<std::string>& args, ProgramWorld& world);

}  // namespace harrowix
