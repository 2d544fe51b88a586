// Catching the fatal stop of an operation, for tests: tests tell stops apart
// by their kind, and check the message where the message is the point.
#pragma once

#include <ostream>
#include <string>

#include "base/fatal_stop.h"

namespace harrowix {

// Shows a stop's kind in a failed expectation.
inline void PrintTo(StopKind kind, std::ostream* out) {
  *out << "{file " << static_cast<int>(kind.file) << ", op " << static_cast<int>(kind.op) << "}";
}

namespace testkit {

// The stop `run` ended with; when it ran through, a stop of no kind with the
// message "(no stop)".
template <typename F>
FatalStop caughtStop(F&& run) {
  try {
    run();
  } catch (const FatalStop& stop) {
    return stop;
  }
  return FatalStop("(no stop)");
}

// The message `run` stopped with, or "(no stop)".
template <typename F>
std::string stopMessage(F&& run) {
  return caughtStop(run).what();
}

}  // namespace testkit
}  // namespace harrowix
