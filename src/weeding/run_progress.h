// What the run had done when a stop came, for the end of the stop's line on
// standard error.
#pragma once

#include <cstddef>
#include <string>

#include "base/fatal_stop.h"
#include "weeding/run_context.h"

namespace harrowix {

// How many users the run had weeded, and that harrowix-undo puts them back;
// after an interrupt, the end of the input and at a user file of too many
// records also that the index and the count agree with them.
std::string runProgress(StopOp op, size_t usersWeeded);

// The same for the run of `ctx`, true also of the run cut short before it:
// at a stop while the run finished that one, how many of its users it had
// weeded and that the next run finishes the rest; after it finished that
// one, that its users weeded are none of this run's.
std::string runProgress(StopOp op, const RunContext& ctx);

// The end of the line of a stop that came before the run changed any user.
constexpr char kNothingWeeded[] = "; nothing was weeded";

// A stop the run found before it changed any user, the stop a later step
// would give; its line on standard error ends in kNothingWeeded.
class StopBeforeChange : public FatalStop {
 public:
  explicit StopBeforeChange(const FatalStop& stop) : FatalStop(stop) {}
};

}  // namespace harrowix
