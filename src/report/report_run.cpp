#include "report/report_run.h"

#include <cerrno>

#include "base/fatal_stop.h"
#include "console/console.h"
#include "console/diagnostics.h"
#include "console/display_name.h"
#include "report/report_command_line.h"
#include "report/report_csv.h"
#include "report/report_text.h"
#include "weeding/stop_diagnostic.h"

namespace harrowix {

namespace {

constexpr char kProgramName[] = "harrowix-report";
constexpr char kProgram[] = "harrowix-report: ";

// A line for each optional file that is there but could not be opened; an
// absent one is only reported as missing.
void reportRefusedFiles(const BoardSurvey& board, Diagnostics& diagnostics) {
  const struct {
    StopFile file;
    const std::string& path;
    int error;
  } files[] = {
      {StopFile::kIndex, board.indexFile.path, board.indexFile.openError},
      {StopFile::kMail, board.mailFile.path, board.mailFile.openError},
      {StopFile::kShortMessages, board.shortMessageFile.path, board.shortMessageFile.openError},
      {StopFile::kLastRun, board.lastRun.path, board.lastRun.openError},
  };
  for (const auto& f : files) {
    if (f.error != 0 && f.error != ENOENT) {
      const FatalStop refused("", {f.file, StopOp::kOpen}, f.path, f.error);
      diagnostics.report(terminalSafeName(describeStop(refused, 0, kProgramName)));
    }
  }
}

}  // namespace

BoardReport buildReport(Env& env, const Today& today, std::optional<int16_t> weedThreshold,
                        const RunOptions& runOptions) {
  BoardReport report;
  report.survey = surveyBoard(env, today.dayNumber, runOptions);
  report.problems = findInconsistencies(report.survey);
  report.histogram = buildHistogram(report.survey.users);
  if (weedThreshold)
    report.forecast = forecastRun(env, report.survey, today, *weedThreshold, runOptions);
  report.undo = outlookUndo(env, today);
  return report;
}

int runReport(const std::vector<std::string>& args, Env& env, const Today& today, Output& out,
              Output& errors, bool colours) {
  const ReportCommandLine commandLine = parseReportCommandLine(args);
  const std::optional<ReportOptions>& options = commandLine.options;
  if (!options) {
    errors.write(kProgram + commandLine.error + "\n" +
                 (commandLine.showUsage ? std::string("\n") + kReportUsage : std::string()));
    errors.flush();
    return 1;
  }
  if (options->help) {
    out.write(kReportUsage);
    out.flush();
    return 0;
  }
  int status = 0;
  Diagnostics diagnostics(errors, kProgramName);
  try {
    const BoardReport report = buildReport(env, today, options->weedThreshold, options->run);
    reportRefusedFiles(report.survey, diagnostics);
    if (options->csv) {
      // The CSV has no place for it: standard error says it.
      if (report.survey.userFileLocked) diagnostics.report(lockedText(report.survey));
      out.write(renderCsv(report));
    } else {
      Console console(out, colours);
      renderReport(report, today, console);
      console.resetTerminal();
    }
  } catch (const FatalStop& stop) {
    // The paths come from Vellomar.dat: shown as names are, on any output.
    // The path and the system's reason, and the fix where it is known, as
    // harrowix says it; a read that failed anywhere is no forecast.
    diagnostics.report(terminalSafeName(describeStop(stop, 0, kProgramName)));
    status = 1;
  }
  out.flush();
  errors.flush();
  return status;
}

}  // namespace harrowix
