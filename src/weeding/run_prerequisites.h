// What the rest of a run needs, checked before the pass changes its first
// user, so a stop that can be known then comes before anything is weeded.
#pragma once

#include <cstddef>

#include "weeding/run_context.h"

namespace harrowix {

// Once per run, before the pass changes its first user (weeds or protects
// one): email.hdr and shortmsg.dat open for reading and writing, users.idx
// opens for reading, users.tmp can be created where the rebuild makes it and
// renamed over the file the index names on the same mount, and Vellomar.dat
// opens for writing. Nothing is created or written. A check that fails stops
// the run with the stop the later step would give, as a StopBeforeChange; a
// file that goes away after the check still stops the run at that step.
void checkBeforeFirstChange(RunContext& ctx);

// Stops the run, as a StopBeforeChange, when weeding `weeded` of the
// `examined` users goes over the run's --max-weed.
void checkWeedCap(const RunContext& ctx, size_t weeded, size_t examined);

}  // namespace harrowix
