// The temporaries a run makes beside the files it replaces in one step:
// Harrowix.NEW beside Harrowix.DAT, users.tmp in the current directory and
// Harrowix.UNT beside the undo journal. A run killed between making one and
// renaming it over its file leaves it behind; the run that finishes it and
// the undo that undoes it remove it.
#pragma once

#include <string>

#include "bbsfiles/env.h"
#include "bbsfiles/system_config.h"
#include "console/diagnostics.h"

namespace harrowix {

// The path of the temporary `name` beside the file at `path` (resolved): in
// the same directory, its letter case as the directory holds it.
std::string temporaryBeside(Env& env, const std::string& path, const char* name);

// Removes each of the three temporaries of the board at `paths` that is a
// regular file, asked without following links: a symbolic link (even one to
// a regular file), a directory, a FIFO, a device or a socket there is no
// temporary of a run and stays as it is, and a removal never follows a link.
// A temporary that is there but cannot be removed, or cannot be asked about,
// is said in one line to `notices`; the caller goes on.
void removeLeftTemporaries(Env& env, const BoardPaths& paths, Diagnostics& notices);

}  // namespace harrowix
