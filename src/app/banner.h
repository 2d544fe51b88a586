// The start-up banner and the usage text.
#pragma once

#include "console/console.h"

namespace harrowix {

void showBanner(Console& console);

// Writes the usage text to standard output and ends the run with exit status 1.
[[noreturn]] void showUsage(Console& console);

}  // namespace harrowix
