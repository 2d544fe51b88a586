// harrowix's own arguments: those that begin with "--" (the command line's
// options are one letter after any first character, and "--" selects none),
// -h or /? as the only argument, and -n and -h anywhere, read as --dry-run
// and --help (what they mean to nearly every tool; /N and /H stay ignored).
// The run's rules never see them.
#pragma once

#include <string>
#include <vector>

#include "weeding/weed_cap.h"

namespace harrowix {

struct LongOptions {
  bool help = false;                 // --help or -h, or /? alone
  bool version = false;              // --version
  bool dryRun = false;               // --dry-run
  bool asRoot = false;               // --as-root
  bool quiet = false;                // --quiet
  WeedCap maxWeed;                   // --max-weed=N or --max-weed=P%, the last one given
  std::string badValue;              // the usage error of the first bad option value
  std::string unknown;               // the first other argument that begins with "--"
  std::vector<std::string> runArgs;  // every other argument, in its order
  // How each -n or -h among other arguments was read, for standard error.
  std::vector<std::string> readings;
};

LongOptions splitLongOptions(const std::vector<std::string>& args);

}  // namespace harrowix
