// The stop of a read that failed, as opposed to one that found the end of the
// file: the run never takes a failed read for the end of a file.
#pragma once

#include <string>

#include "base/fatal_stop.h"

namespace harrowix {

// "\a\nError reading <name>!\a", the file named as the program's other
// messages spell it.
std::string readFailureMessage(StopFile which);

// Stops the run after a failed read of `path`, with the read's error number.
[[noreturn]] void stopReading(StopFile which, const std::string& path, int error);

}  // namespace harrowix
