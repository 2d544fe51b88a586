// harrowix-undo from the command line to the exit status.
#pragma once

#include <string>
#include <vector>

#include "weeding/program_shell.h"

namespace harrowix {

// harrowix-undo as the shell runs it.
extern const Program kHarrowixUndo;

// Exit statuses: the run undone whole (or --list, --dry-run, --help); the
// run undone but something left because it changed since; any stop, an
// answer N, nothing left to undo.
constexpr int kUndoneWhole = 0;
constexpr int kUndoneInPart = 3;
constexpr int kNotUndone = kStopped;

// Runs harrowix-undo with `args` (without the program name) and returns the
// exit status. It never calls exit().
int runUndo(const std::vector<std::string>& args, ProgramWorld& world);

}  // namespace harrowix
