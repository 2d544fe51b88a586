// Copies between memory and a shared file mapping, where a copy that faults
// (SIGBUS: the file shrank under the mapping, or the file system found no
// space for a page) ends the copying instead of the program.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bbsfiles/env.h"

namespace harrowix {

// Copies each span, in order, into the mapping at `base` (toMapping) or out of
// it. Returns how many spans were copied whole: all, or the number before the
// one that faulted. A span that faulted may be copied in part. The recovery
// point is set once per call; the call holds no object that needs a
// destructor, as a fault leaves the copy by a long jump.
size_t guardedCopy(uint8_t* base, const MappedSpan* spans, size_t count, bool toMapping);

}  // namespace harrowix
