// The stop of a read that failed, as opposed to one that found the end of the
// file: the run never takes a failed read for the end of a file.
#pragma once

#include <string>

#include "base/fatal_stop.h"

namespace harrowix {

// Stops the run after a failed read of `path`, with the read's error number:
// "Error reading <name>!", the file named as the program's other messages
// spell it.
[[noreturn]] void stopReading(StopFile which, const std::string& path, int error);

}  // namespace harrowix
