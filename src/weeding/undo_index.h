// The index step of an undo: the entries the run dropped from users.idx go
// back to their old places among the entries that stayed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bbsfiles/env.h"
#include "bbsfiles/undo_journal.h"
#include "weeding/undo_restore.h"

namespace harrowix {

struct IndexPlacement {
  std::vector<uint8_t> bytes;     // the index with the entries put back
  std::vector<uint32_t> putBack;  // old positions of the entries put back, in order
  bool trailingPutBack = false;
  bool changed() const { return !putBack.empty() || trailingPutBack; }
};

// Puts the dropped entries of `drops` whose user is in `users` back into
// `index`. Each goes after the entry it followed in the old index: that
// entry's user found at the old place among the entries that stayed, or
// else where the user's first entry now lies (the user gone: after as many
// entries as stayed before it), and past the entries dropped before it that
// an earlier undo put back; one that followed no entry goes first. So an
// index unchanged since the run becomes the old index byte for byte and
// entries added since stay where they are. An entry the index holds already
// is not added again. The bytes the run dropped after the last whole entry
// go back at the end when `withTrailing` is set and the index ends on a
// whole entry.
IndexPlacement placeDroppedEntries(const std::vector<uint8_t>& index, const IndexDrops& drops,
                                   const std::vector<int16_t>& users, bool withTrailing);

// The step: the entries of every weeded user in `restored`, put back by this
// undo or an earlier one, go back into the index at `indexPath`, rewritten
// only when something goes back; the trailing bytes wait for an undo that is
// not `interrupted`. Each user in `restored` gets the old positions of its
// entries put back.
void putBackIndex(Env& env, const std::string& indexPath, const JournalRun& run, bool interrupted,
                  std::vector<RestoredUser>& restored);

}  // namespace harrowix
