#include "report/report_command_line.h"

#include "base/fatal_stop.h"
#include "base/stop_catalogue.h"
#include "report/run_forecast.h"
#include "weeding/command_line.h"
#include "weeding/weed_cap.h"

namespace harrowix {

const char kReportUsage[] =
    "Usage: harrowix-report [<days>] [/D#] [/L=<filename>] [--max-weed=N|P%] [--csv]\n"
    "                       [--json] [--board=DIR] [--as-root] [--help] [--version]\n"
    "\n"
    "Run in the board's directory (the one that holds Vellomar.dat), or name it with\n"
    "--board. Reads the board and changes nothing.\n"
    "\n"
    "  <days>          also show what \"harrowix <days> /Y\" would do today (1 to 32767,\n"
    "                  read as harrowix reads it)\n"
    "  /D#             the date warning after # days without a run, as harrowix's /D#\n"
    "  /L=<filename>   the run logs to this file, as harrowix's /L=<filename>\n"
    "  --max-weed=N    with <days>, whether the run would stop for weeding more than\n"
    "  --max-weed=P%   N users, or more than P% of the users it examines, as\n"
    "                  harrowix --max-weed does\n"
    "  --csv           one line per user, comma-separated, instead of the report\n"
    "  --json          one JSON document, for programs, instead of the report\n"
    "  --board=DIR     work in DIR, the board's directory (also --board DIR)\n"
    "  --as-root       as root, read as root a board of another account's, as\n"
    "                  harrowix --as-root runs\n"
    "  --help          show this text (also -h)\n"
    "  --version       show the program's name and version\n"
    "\n"
    "An argument that starts with \"/\" or \"-\" is an option of harrowix, read as\n"
    "harrowix reads it: /Y is always implied, /A and /V change nothing. Any other\n"
    "argument is <days>.\n";

namespace {

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// One of the run's options: "/" or "-" first, as the sysop writes them, but
// not a number with a minus sign, which is a <days> of less than 1.
bool isRunOption(const std::string& arg) {
  if (arg.empty()) return false;
  return arg[0] == '/' || (arg[0] == '-' && !(arg.size() > 1 && isDigit(arg[1])));
}

// Takes the report's own argument; false when it is not one.
bool takeOwn(const std::string& arg, ReportOptions& options) {
  if (arg == "--csv") {
    options.csv = true;
  } else if (arg == "--json") {
    options.json = true;
  } else if (arg == "--as-root") {
    options.asRoot = true;
  } else if (arg == "--help" || arg == "-h") {
    options.help = true;
  } else if (arg == "--version") {
    options.version = true;
  } else {
    return false;
  }
  return true;
}

// What the arguments gave so far.
struct Gathered {
  ReportOptions options;
  std::optional<DaysArgument> days;
  // The run's options, after the <days> its rules expect first.
  std::vector<std::string> runArgs = std::vector<std::string>(1);
  WeedCap cap;
};

// Takes one argument; false with `result.error` set when it is refused.
bool takeArgument(const std::string& arg, Gathered& g, ReportCommandLine& result) {
  if (takeOwn(arg, g.options)) return true;
  if (isWeedCapOption(arg)) {
    const std::optional<WeedCap> read = readWeedCapOption(arg, &result.error);
    if (!read) {
      result.showUsage = false;
      return false;
    }
    g.cap = *read;
    return true;
  }
  if (arg.rfind("--", 0) == 0) {
    result.error = "unknown option " + arg;
    return false;
  }
  if (isRunOption(arg)) {
    g.runArgs.push_back(arg);
    return true;
  }
  if (g.days) {
    result.error = "more than one <days>: " + arg;
    return false;
  }
  // The run's own reading, so the report shows the run that the same text
  // would start.
  g.days = readDays(arg);
  if (g.days->value < 1) {
    result.error = "<days> must be a number from 1 to 32767, not \"" + arg + "\"";
    return false;
  }
  if (!g.days->note.empty()) result.notes.push_back(g.days->note);
  return true;
}

// The options once every argument is taken, or the error they give together.
void finishOptions(Gathered& g, ReportCommandLine& result) {
  // Without <days> the run's rules still read the options, after a number
  // they accept.
  g.runArgs[0] = std::to_string(g.days ? g.days->value : 1);
  std::string bad;
  const std::optional<RunOptions> run = readRunOptions(g.runArgs, &bad, &result.notes);
  if (!run) {
    result.error = plainStopMessage(bad);
    result.showUsage = false;
    return;
  }
  if (g.options.csv && g.options.json) {
    result.error = "--csv and --json cannot be given together";
    return;
  }
  if (g.cap.given && !g.days) {
    result.error = weedCapText(g.cap) + " needs <days>: it caps what that run would weed";
    return;
  }
  g.options.run = reportedRun(*run);
  g.options.run.maxWeed = g.cap;
  g.options.forecast = g.days.has_value();
  result.options = g.options;
}

}  // namespace

ReportCommandLine parseReportCommandLine(const std::vector<std::string>& args) {
  ReportCommandLine result;
  Gathered gathered;
  for (const std::string& arg : args) {
    if (!takeArgument(arg, gathered, result)) return result;
  }
  finishOptions(gathered, result);
  return result;
}

}  // namespace harrowix
