// Catching the fatal stop of an operation, for tests.
#pragma once

#include <string>

#include "base/fatal_stop.h"

namespace harrowix::testkit {

// The message `run` stopped with, or "(no stop)".
template <typename F>
std::string stopMessage(F&& run) {
  try {
    run();
  } catch (const FatalStop& stop) {
    return stop.what();
  }
  return "(no stop)";
}

}  // namespace harrowix::testkit
