#include "report/report_run.h"

#include "base/fatal_stop.h"
#include "console/console.h"
#include "report/report_command_line.h"
#include "report/report_csv.h"
#include "report/report_text.h"

namespace harrowix {

namespace {

constexpr char kProgram[] = "harrowix-report: ";

}  // namespace

BoardReport buildReport(Env& env, const Today& today, std::optional<int16_t> weedThreshold) {
  BoardReport report;
  report.survey = surveyBoard(env, today.dayNumber);
  report.problems = findInconsistencies(report.survey);
  report.histogram = buildHistogram(report.survey.users);
  if (weedThreshold) report.forecast = forecastRun(env, report.survey, today, *weedThreshold);
  report.undo = outlookUndo(env, today);
  return report;
}

int runReport(const std::vector<std::string>& args, Env& env, const Today& today, Output& out,
              Output& errors) {
  std::string error;
  const std::optional<ReportOptions> options = parseReportCommandLine(args, &error);
  if (!options) {
    errors.write(kProgram + error + "\n\n" + kReportUsage);
    errors.flush();
    return 1;
  }
  if (options->help) {
    out.write(kReportUsage);
    out.flush();
    return 0;
  }
  int status = 0;
  try {
    const BoardReport report = buildReport(env, today, options->weedThreshold);
    if (options->csv) {
      out.write(renderCsv(report));
    } else {
      Console console(out);
      renderReport(report, today, console);
      console.resetTerminal();
    }
  } catch (const FatalStop& stop) {
    const std::string message = plainStopMessage(stop.what());
    std::string hint;
    if (stop.kind() == StopKind{StopFile::kConfig, StopOp::kOpen})
      hint = " Run harrowix-report in the board's directory, the one that holds Vellomar.dat.";
    else if (stop.kind().file == StopFile::kConfig)
      hint = " The file is damaged: it must hold one whole configuration record.";
    errors.write(kProgram + message + hint + "\n");
    status = 1;
  }
  out.flush();
  errors.flush();
  return status;
}

}  // namespace harrowix
