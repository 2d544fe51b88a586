// Rebuilding the user index without the entries of weeded users.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bbsfiles/env.h"

namespace harrowix {

constexpr char kIndexTempName[] = "users.tmp";

// Copies every whole entry of the index whose user was not weeded, in order,
// into users.tmp in the current directory, flushes it to disk and renames it
// over the index in one step, so the index path always holds a whole index.
// An index that is a symbolic link is kept: the rename replaces the file the
// link leads to (across file systems it is refused, and the run stops).
void rebuildUserIndex(Env& env, const std::string& indexPath,
                      const std::vector<int16_t>& weededUsers);

}  // namespace harrowix
