// harrowix-undo from the command line to the exit status.
#pragma once

#include <string>
#include <vector>

#include "bbsfiles/env.h"
#include "calendar/clock.h"
#include "console/keys.h"
#include "console/output.h"

namespace harrowix {

// The program's ways to the outside world; tests pass their own.
struct UndoEnvironment {
  Env& env;
  Clock& clock;
  Output& output;
  KeySource& keys;
  Output& errors;
  // NO_COLOR is set: no colour sequences, also on a terminal.
  bool noColor = false;
};

// Exit statuses: the run undone whole (or --list, --dry-run, --help); the
// run undone but something left because it changed since; any stop, an
// answer N, nothing left to undo.
constexpr int kUndoneWhole = 0;
constexpr int kUndoneInPart = 3;
constexpr int kNotUndone = 1;

// Runs harrowix-undo with `args` (without the program name) and returns the
// exit status. It never calls exit().
int runUndo(const std::vector<std::string>& args, UndoEnvironment& world);

}  // namespace harrowix
