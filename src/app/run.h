// One whole run of the program, from the start-up to the exit status.
#pragma once

#include <string>
#include <vector>

#include "bbsfiles/env.h"
#include "calendar/clock.h"
#include "console/keys.h"
#include "console/output.h"

namespace harrowix {

// The program's ways to the outside world; tests pass their own.
struct RunEnvironment {
  Env& env;
  Clock& clock;
  Output& output;
  KeySource& keys;
};

// Runs the program with `args` (without the program name) and returns the
// exit status: 0 after a complete run, 1 after the usage text, an abort at the
// date prompt or a fatal stop. It never calls exit().
int runHarrowix(const std::vector<std::string>& args, RunEnvironment& world);

}  // namespace harrowix
