// The command line: <days> first, then /V /A /L=<file> /Y /D# in any order.
#pragma once

#include <string>
#include <vector>

#include "console/console.h"
#include "weeding/run_context.h"

namespace harrowix {

// Reads the arguments (without the program name) into options, echoing each
// option on the console as it is read. A bad argument shows its message and
// the usage text and ends the run with exit status 1.
RunOptions parseCommandLine(const std::vector<std::string>& args, const DateText& todayText,
                            Console& console);

}  // namespace harrowix
