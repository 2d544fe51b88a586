// The usage text of the command line.
#pragma once

#include <string>

#include "console/console.h"
#include "console/diagnostics.h"

namespace harrowix {

// The usage text, its pieces joined.
std::string usageText();

// The lines --help adds after the usage text: the program's own options.
extern const char kLongOptionsHelp[];

// Writes the usage text to standard output, then `line` (when there is one)
// on `diagnostics`, and ends the run with exit status 1: a stop with nothing
// more to show.
[[noreturn]] void showUsage(Console& console, Diagnostics* diagnostics = nullptr,
                            const std::string& line = "");

}  // namespace harrowix
