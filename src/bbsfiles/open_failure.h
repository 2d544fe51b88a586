// The stop of an open that failed: the file's open-failure message, and on
// standard error either the system's reason or what the path names when it
// is no regular file ("users.idx is a FIFO, not a file").
#pragma once

#include <optional>
#include <string>

#include "base/fatal_stop.h"
#include "bbsfiles/env.h"

namespace harrowix {

// The stop for a path that names no regular file but one of `type`; none for
// a regular file or a directory (refused by the open as every directory is).
std::optional<StopOp> notAFile(FileType type);

// Stops after an open of `path` failed with `error`: as kNotAFile and its
// kin when the path names a FIFO, a device or a socket, else as kOpen.
[[noreturn]] void stopOpening(Env& env, StopFile which, const std::string& path, int error,
                              StopSide side = StopSide::kAny);

}  // namespace harrowix
