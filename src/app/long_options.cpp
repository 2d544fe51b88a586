/*
 * Sorts the arguments in one pass into harrowix's own options and those left for the run; bad
 * values and unknown options are only noted in the result, for the caller to act on.
 */
#include "app/long_options.h"

#include <optional>

namespace harrowix {

namespace {

// A good cap after a bad one sets maxWeed but leaves badValue standing.
void takeWeedCap(const std::string& arg, LongOptions& options) {
  std::string error;
  const std::optional<WeedCap> cap = readWeedCapOption(arg, &error);
  if (cap)
    options.maxWeed = *cap;
  else if (options.badValue.empty())
    options.badValue = error;
}

}  // namespace

LongOptions splitLongOptions(const std::vector<std::string>& args) {
  LongOptions options;
  // Among other arguments /? goes to runArgs instead, and -h also leaves a reading.
  if (args.size() == 1 && (args[0] == "-h" || args[0] == "/?")) {
    options.help = true;
    return options;
  }
  for (const std::string& arg : args) {
    // Tested ahead of the "--" check, which would hand both to runArgs.
    if (arg == "-n" || arg == "-h") {
      // A run that does nothing is the safe reading of either.
      (arg == "-n" ? options.dryRun : options.help) = true;
      options.readings.push_back(arg + " read as " + (arg == "-n" ? "--dry-run" : "--help"));
    } else if (arg.rfind("--", 0) != 0) {
      options.runArgs.push_back(arg);
    } else if (arg == "--help") {
      options.help = true;
    } else if (arg == "--version") {
      options.version = true;
    } else if (arg == "--dry-run") {
      options.dryRun = true;
    } else if (arg == "--as-root") {
      options.asRoot = true;
    } else if (arg == "--quiet") {
      options.quiet = true;
    } else if (isWeedCapOption(arg)) {
      takeWeedCap(arg, options);
    } else if (options.unknown.empty()) {
      options.unknown = arg;
    }
  }
  return options;
}

}  // namespace harrowix
