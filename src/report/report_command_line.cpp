#include "report/report_command_line.h"

#include "base/int_text.h"

namespace harrowix {

const char kReportUsage[] =
    "Usage: harrowix-report [<days>] [--csv] [--help]\n"
    "\n"
    "Run in the board's directory (the one that holds Vellomar.dat). Reads the board\n"
    "and changes nothing.\n"
    "\n"
    "  <days>   also show what \"harrowix <days> /Y\" would do today\n"
    "  --csv    one line per user, comma-separated, instead of the report\n"
    "  --help   show this text\n";

std::optional<ReportOptions> parseReportCommandLine(const std::vector<std::string>& args,
                                                    std::string* error) {
  ReportOptions options;
  bool daysGiven = false;
  for (const std::string& arg : args) {
    if (arg == "--csv") {
      options.csv = true;
    } else if (arg == "--help" || arg == "-h") {
      options.help = true;
    } else if (arg.size() > 1 && arg[0] == '-' && !(arg[1] >= '0' && arg[1] <= '9')) {
      *error = "unknown option " + arg;
      return std::nullopt;
    } else if (daysGiven) {
      *error = "more than one <days>: " + arg;
      return std::nullopt;
    } else {
      // The same conversion as harrowix's, so the report shows the run that
      // the same text would start.
      const int16_t days = decimalToInt16(arg);
      if (days < 1) {
        *error = "<days> must be a number of 1 or more, not \"" + arg + "\"";
        return std::nullopt;
      }
      daysGiven = true;
      options.weedThreshold = days;
    }
  }
  return options;
}

}  // namespace harrowix
