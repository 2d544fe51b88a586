// The question about a command line a typo may be behind, asked on a
// terminal before anything of the board is opened: the run's rule reads
// "1,000" as 1 day and ignores -q, which a sysop at the keyboard should see
// before users go.
#pragma once

#include "console/console.h"
#include "console/diagnostics.h"
#include "console/keys.h"
#include "weeding/command_line.h"

namespace harrowix {

// Asks on standard error, one line: `harrowix: -q is not an option of
// harrowix, and "1,000" is read as 1 day. Go on? [y/N] `, and waits for one
// key. True at y or Y; any other key, the end of the input or a signal is no.
bool goOnDespiteDoubts(const CommandLineNotes& doubts, KeySource& keys, Console& console,
                       Diagnostics& errors);

}  // namespace harrowix
