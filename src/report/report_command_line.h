// The command line of harrowix-report: [<days>] [--max-weed=N|P%] [--csv|--json]
// [--help] and the run's own options.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "weeding/command_line.h"
#include "weeding/run_context.h"

namespace harrowix {

struct ReportOptions {
  // The run the report shows, "harrowix <days> /Y" (reportedRun), read by
  // the run's own rules: <days> is its threshold; /D# and /L=<file> change
  // the survey and the forecast; /Y is always implied; /A and /V change
  // nothing; --max-weed (with <days> only) the forecast.
  RunOptions run;
  bool forecast = false;  // <days> given: what the run would do is shown
  bool csv = false;
  bool json = false;    // --json: one JSON document instead of the report
  bool asRoot = false;  // --as-root
  bool help = false;
  bool version = false;
};

struct ReportCommandLine {
  std::optional<ReportOptions> options;  // nullopt: an argument that cannot be used
  std::string error;                     // then what is wrong with it
  bool showUsage = true;                 // and whether the usage text follows
  // Lines for standard error about how <days> and /D# were read.
  CommandLineNotes notes;
};

// Reads the arguments (without the program name): one that starts with "--"
// (and -h) is the report's own; one that starts with "/" or "-" (but a
// number) is one of the run's options; any other is <days>, read by the
// run's rule.
ReportCommandLine parseReportCommandLine(const std::vector<std::string>& args);

extern const char kReportUsage[];

}  // namespace harrowix
