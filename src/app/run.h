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
  // Standard error; nullptr drops the diagnostics.
  Output* errors = nullptr;
  // NO_COLOR is set: no colour sequences, also on a terminal.
  bool noColor = false;
};

// Runs the program with `args` (without the program name) and returns the
// exit status: 0 after a complete run, 1 after the usage text, an abort at the
// date prompt, a fatal stop or a run that went on after a failed write of the
// log or the last-run file. It never calls exit().
int runHarrowix(const std::vector<std::string>& args, RunEnvironment& world);

}  // namespace harrowix
