// Rebuilding the user index without the entries of weeded users, and reading
// and replacing it whole for the undo.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "bbsfiles/env.h"
#include "bbsfiles/undo_journal.h"

namespace harrowix {

constexpr char kIndexTempName[] = "users.tmp";

// Called with what the rebuild drops, after the new index is on the disk and
// just before it is renamed over the old one.
using IndexDropHook = std::function<void(const IndexDrops& drops)>;

// Copies every whole entry of the index whose user was not weeded, in order,
// into users.tmp in the current directory, flushes it to disk and renames it
// over the index in one step, so the index path always holds a whole index.
// An index that is a symbolic link is kept: the rename replaces the file the
// link leads to (across file systems it is refused, and the run stops).
void rebuildUserIndex(Env& env, const std::string& indexPath,
                      const std::vector<int16_t>& weededUsers,
                      const IndexDropHook& beforeRename = {});

// The whole index as it is now: its entries and any bytes after the last
// whole one. Stops as the rebuild does when it cannot be read.
std::vector<uint8_t> readUserIndex(Env& env, const std::string& indexPath);

// Replaces the index by `bytes`, written as the rebuild writes a new index:
// into users.tmp, flushed to disk and renamed over the index.
void replaceUserIndex(Env& env, const std::string& indexPath, const std::vector<uint8_t>& bytes);

}  // namespace harrowix
