// One whole run of the program, from the start-up to the exit status.
#pragma once

#include <string>
#include <vector>

#include "weeding/program_shell.h"

namespace harrowix {

// harrowix as the shell runs it: its name and what it says it had done when
// it stopped.
extern const Program kHarrowix;

// Runs the program with `args` (without the program name) and returns the
// exit status: 0 after a complete run, 1 after the usage text, an abort at the
// date prompt, a fatal stop or a run that went on after a failed write of the
// log or the last-run file. It never calls exit().
int runHarrowix(const std::vector<std::string>& args, ProgramWorld& world);

}  // namespace harrowix
