// Catching the fatal stop of an operation, for tests: tests tell stops apart
// by their kind, and check the message where the message is the point.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "base/fatal_stop.h"

namespace harrowix {

// Shows a stop's kind in a failed expectation.
inline void PrintTo(StopKind kind, std::ostream* out) {
  *out << "{file " << static_cast<int>(kind.file) << ", op " << static_cast<int>(kind.op) << "}";
}

namespace testkit {

// What caughtStop gives when the code ran through.
class NoStop : public FatalStop {
 public:
  NoStop() : FatalStop("(no stop)") {}
};

// The stop `run` ended with; when it ran through, a stop of no kind with the
// message "(no stop)".
template <typename F>
FatalStop caughtStop(F&& run) {
  try {
    run();
  } catch (const FatalStop& stop) {
    return stop;
  }
  return NoStop();
}

// Whether `run` stops with a stop of `kind` and exactly `message`.
template <typename F>
::testing::AssertionResult stopsWith(F&& run, StopKind kind, const std::string& message) {
  const FatalStop stop = caughtStop(run);
  if (stop.kind() == kind && stop.what() == message) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "stopped as " << ::testing::PrintToString(stop.kind()) << " with "
         << ::testing::PrintToString(std::string(stop.what())) << ", not as "
         << ::testing::PrintToString(kind) << " with " << ::testing::PrintToString(message);
}

}  // namespace testkit
}  // namespace harrowix
