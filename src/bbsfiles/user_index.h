// Rebuilding the user index without the entries of weeded users, and reading
// and replacing it whole for the undo.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/file_names.h"
#include "bbsfiles/env.h"
#include "bbsfiles/layouts.h"
#include "console/diagnostics.h"

namespace harrowix {

// The anchor of an entry that no entry that stayed came before. An index may
// hold entries of 0 too: such an entry is told by its position, which is
// then the number of entries dropped before it.
constexpr int16_t kNoAnchor = 0;

// An entry the rebuild dropped: its position in the old index, the user of
// the nearest entry before it that stayed, and its bytes.
struct DroppedEntry {
  uint32_t position = 0;
  int16_t anchorUser = kNoAnchor;
  std::array<uint8_t, userindex::kRecordSize> bytes{};
};

// What a rebuild dropped: the entries the old index held, the entries
// dropped, and the bytes after the old index's last whole entry.
struct IndexDrops {
  uint32_t oldEntries = 0;
  std::vector<DroppedEntry> entries;
  std::vector<uint8_t> trailing;
};

// Called with what the rebuild drops, after the new index is on the disk and
// just before it is renamed over the old one.
using IndexDropHook = std::function<void(const IndexDrops& drops)>;

// Copies every whole entry of the index whose user was not weeded, in order,
// into users.tmp in the current directory, flushes it to disk and renames it
// over the index in one step, so the index path always holds a whole index.
// An index that is a symbolic link is kept: the rename replaces the file the
// link leads to (across file systems it is refused, and the run stops). The
// new index keeps the old one's mode and owner where the process may give
// them, and says to `notices` where it may not (file_util.h).
void rebuildUserIndex(Env& env, const std::string& indexPath,
                      const std::vector<int16_t>& weededUsers,
                      const IndexDropHook& beforeRename = {}, Diagnostics* notices = nullptr);

// The whole index as it is now: its entries and any bytes after the last
// whole one. Stops as the rebuild does when it cannot be read.
std::vector<uint8_t> readUserIndex(Env& env, const std::string& indexPath);

// Whether a whole entry of the index names one of `users`; the index is read
// as readUserIndex reads it, with its stops.
bool userIndexNamesAny(Env& env, const std::string& indexPath, const std::vector<int16_t>& users);

// Replaces the index by `bytes`, written as the rebuild writes a new index:
// into users.tmp, its mode and owner kept, flushed to disk and renamed over
// the index.
void replaceUserIndex(Env& env, const std::string& indexPath, const std::vector<uint8_t>& bytes,
                      Diagnostics* notices = nullptr);

}  // namespace harrowix
