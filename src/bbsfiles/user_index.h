// Rebuilding the user index without the entries of weeded users, and putting
// entries back.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/file_names.h"
#include "bbsfiles/env.h"
#include "bbsfiles/layouts.h"

namespace harrowix {

// The anchor of an entry that no entry that stayed came before; user numbers
// below 2 are never users.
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
// link leads to (across file systems it is refused, and the run stops).
void rebuildUserIndex(Env& env, const std::string& indexPath,
                      const std::vector<int16_t>& weededUsers,
                      const IndexDropHook& beforeRename = {});

// What putting entries back did: the old positions of the entries put back,
// and of those the index already held, which stay as they are.
struct IndexRestore {
  std::vector<uint32_t> putBack;
  std::vector<uint32_t> alreadyThere;
  bool trailingPutBack = false;
};

// Puts the dropped entries of `drops` whose user is in `users` back into the
// index, each at its old place among the entries that stayed: after the entry
// it followed (found at its old place, or else where it now lies), so an index
// unchanged since the drop becomes the old index byte for byte and entries
// added since stay where they are. An entry the index holds already is not
// added again. The bytes the rebuild dropped after the last whole entry go
// back at the end when `withTrailing` is set and the index has no such bytes.
// The index is rewritten as the rebuild writes it, and only when something
// goes back.
IndexRestore restoreIndexEntries(Env& env, const std::string& indexPath, const IndexDrops& drops,
                                 const std::vector<int16_t>& users, bool withTrailing);

}  // namespace harrowix
