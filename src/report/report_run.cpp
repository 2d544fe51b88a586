#include "report/report_run.h"

#include <cerrno>

#include "base/stop_catalogue.h"
#include "console/console.h"
#include "console/diagnostics.h"
#include "report/report_command_line.h"
#include "report/report_csv.h"
#include "report/report_json.h"
#include "report/report_text.h"
#include "weeding/run_progress.h"

namespace harrowix {

namespace {

// A line for each optional file that is there but could not be opened; an
// absent one is only reported as missing.
void reportRefusedFiles(const BoardSurvey& board, Diagnostics& diagnostics) {
  // The paths are references into the survey, not copies, so the table must not outlive board.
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
  StopScene scene;
  scene.program = kHarrowixReport.name;
  for (const auto& f : files) {
    if (f.error != 0 && f.error != ENOENT)
      diagnostics.report(stopLine({f.file, StopOp::kOpen}, f.path, f.error, scene));
  }
}

// Shows the report of the board; a stop says why on standard error.
int showReport(const ReportOptions& options, ProgramShell& shell) {
  ProgramWorld& world = shell.world();
  // The report reads the board as the run would, and gives no file away.
  const WorkingAccount account = workAsBoardAccount(
      world.env, world.credentials, shell.diagnostics(), {options.asRoot, false, ""});
  BoardReport report = buildReport(world.env, shell.today(), options);
  if (world.credentials) report.account = account;
  reportRefusedFiles(report.survey, shell.diagnostics());
  // Standard error says it too, for a script that reads no report.
  if (report.survey.userFileLocked) shell.diagnostics().report(lockedText(report.survey));
  if (options.csv) {
    shell.world().output.write(renderCsv(report));
  } else if (options.json) {
    shell.world().output.write(renderJson(report, shell.today()));
  } else {
    renderReport(report, shell.today(), shell.console());
    shell.console().resetTerminal();
  }
  // The report is whole, but of a board another run is changing.
  return report.survey.userFileLocked ? kBoardBusy : 0;
}

}  // namespace

const Program kHarrowixReport{"harrowix-report", runProgress, true};

BoardReport buildReport(Env& env, const Today& today, const ReportOptions& options) {
  BoardReport report;
  report.survey = surveyBoard(env, today.dayNumber, options.run);
  report.problems = findInconsistencies(report.survey);
  report.histogram = buildHistogram(report.survey.users);
  if (options.forecast) report.forecast = forecastRun(env, report.survey, today, options.run);
  report.undo = outlookUndo(env, today, report.survey.userFileLocked);
  return report;
}

int runReport(const std::vector<std::string>& args, ProgramWorld& world) {
  ProgramShell shell(kHarrowixReport, world);
  const ReportCommandLine commandLine = parseReportCommandLine(args);
  const std::optional<ReportOptions>& options = commandLine.options;
  // One unusable argument leaves options empty, so it is refused even beside --help.
  if (options && options->help) return shell.help(kReportUsage);
  if (options && options->version) return shell.version();
  // Reported ahead of a refusal too, but not with the help or the version.
  for (const std::string& note : commandLine.notes)
    shell.diagnostics().report(note);
  if (!options)
    return shell.refuse(commandLine.error, commandLine.showUsage ? kReportUsage : nullptr);
  return shell.run([&] { return showReport(*options, shell); });
}

}  // namespace harrowix
