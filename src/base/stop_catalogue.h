// The catalogue of stops: for each kind of stop (its file and operation) the
// exact message on standard output and the form of its line on standard
// error. Throw sites give only the kind, the path and the error number; each
// text of a stop is written here, once.
#pragma once

#include <string>

#include "base/fatal_stop.h"

namespace harrowix {

// The message on standard output ("\a\nCould not open Users.dat!\a"); empty
// for a stop whose text has already been shown (the usage text, an abort at
// the date prompt).
std::string stopMessage(StopKind kind, StopSide side = StopSide::kAny);

// What the program that stopped adds to the line on standard error.
struct StopScene {
  std::string program = "harrowix";  // named where it is told where to run
  std::string signal;                // the signal of an interrupt, such as "SIGINT"
  // What the program had done when it stopped ("; nothing was weeded"),
  // at the end of the line.
  std::string progress;
};

// The line on standard error, without the program's name, for a failure of
// `kind` at `path` with the system's error number: what failed and why, and
// the fix where it is the cause (for `side`, where the stop tells it). Empty
// for a stop that has none. A failure the run goes on after gets the same
// line, its consequence added by the caller.
std::string stopLine(StopKind kind, const std::string& path, int error,
                     const StopScene& scene = StopScene(), StopSide side = StopSide::kAny);

// The line of a stop.
std::string stopLine(const FatalStop& stop, const StopScene& scene = StopScene());

// A stop's message without its bells and line ends, for a line of its own.
std::string plainStopMessage(const std::string& message);

// The system's reason for an error number ("No such file or directory").
std::string systemReason(int error);

}  // namespace harrowix
