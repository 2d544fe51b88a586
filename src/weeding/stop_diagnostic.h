// The standard-error line that goes with a stop: which path and why, and the
// fix where it is known. The stop's own message on standard output stays as
// it is; this line adds to it.
#pragma once

#include <cstddef>
#include <string>

#include "base/fatal_stop.h"

namespace harrowix {

// What the run had done when a stop of `op` came, for the end of its line:
// after an interrupt and at a user file of too many records, how many users
// it had weeded and that the index and the count agree with them.
std::string runProgress(StopOp op, size_t usersWeeded);

// The line's text without the program's name. `usersWeeded` is how many
// users the run weeded before the stop; `program` is named in a hint that
// says where to run it.
std::string describeStop(const FatalStop& stop, size_t usersWeeded,
                         const std::string& program = "harrowix");

}  // namespace harrowix
