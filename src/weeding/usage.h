// The usage text of the command line.
#pragma once

#include "console/console.h"

namespace harrowix {

// Writes the usage text to standard output and ends the run with exit status
// 1: a stop with nothing more to show.
[[noreturn]] void showUsage(Console& console);

}  // namespace harrowix
