#include "report/report_command_line.h"

#include "base/fatal_stop.h"
#include "base/int_text.h"
#include "base/stop_catalogue.h"
#include "report/run_forecast.h"
#include "weeding/command_line.h"

namespace harrowix {

const char kReportUsage[] =
    "Usage: harrowix-report [<days>] [/D#] [/L=<filename>] [--csv] [--help]\n"
    "\n"
    "Run in the board's directory (the one that holds Vellomar.dat). Reads the board\n"
    "and changes nothing.\n"
    "\n"
    "  <days>          also show what \"harrowix <days> /Y\" would do today\n"
    "  /D#             the date warning after # days without a run, as harrowix's /D#\n"
    "  /L=<filename>   the run logs to this file, as harrowix's /L=<filename>\n"
    "  --csv           one line per user, comma-separated, instead of the report\n"
    "  --help          show this text\n"
    "\n"
    "Any other option of harrowix is read as harrowix reads it: /Y is always implied,\n"
    "/A and /V change nothing.\n";

namespace {

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

ReportCommandLine parseReportCommandLine(const std::vector<std::string>& args) {
  ReportCommandLine result;
  ReportOptions options;
  std::optional<std::string> days;
  // The run's options, after the <days> its rules expect first.
  std::vector<std::string> runArgs(1);
  for (const std::string& arg : args) {
    // A number with a minus sign is a <days> of less than 1, not an option.
    const bool number =
        !arg.empty() && (isDigit(arg[0]) || (arg[0] == '-' && arg.size() > 1 && isDigit(arg[1])));
    if (arg == "--csv") {
      options.csv = true;
    } else if (arg == "--help" || arg == "-h") {
      options.help = true;
    } else if (arg.rfind("--", 0) == 0) {
      result.error = "unknown option " + arg;
      return result;
    } else if (!number) {
      runArgs.push_back(arg);
    } else if (days) {
      result.error = "more than one <days>: " + arg;
      return result;
    } else {
      // The same conversion as harrowix's, so the report shows the run that
      // the same text would start.
      const int16_t value = decimalToInt16(arg);
      if (value < 1) {
        result.error = "<days> must be a number of 1 or more, not \"" + arg + "\"";
        return result;
      }
      days = arg;
    }
  }
  // Without <days> the run's rules still read the options, after a number
  // they accept.
  runArgs[0] = days ? *days : "1";
  std::string bad;
  const std::optional<RunOptions> run = readRunOptions(runArgs, &bad);
  if (!run) {
    result.error = plainStopMessage(bad);
    result.showUsage = false;
    return result;
  }
  options.run = reportedRun(*run);
  options.forecast = days.has_value();
  result.options = options;
  return result;
}

}  // namespace harrowix
