// The index step of an undo: the entries the run dropped from users.idx go
// back to their old places among the entries that stayed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bbsfiles/env.h"
#include "bbsfiles/undo_journal.h"
#include "console/diagnostics.h"
#include "weeding/undo_restore.h"

namespace harrowix {

struct IndexPlacement {
  std::vector<uint8_t> bytes;     // the index with the entries put back
  std::vector<uint32_t> putBack;  // old positions of the entries put back, in order
  bool trailingPutBack = false;
  bool changed() const { return !putBack.empty() || trailingPutBack; }
};

// Puts the dropped entries of `drops` whose user is in `users` back into
// `index`. An entry of the index that equals a dropped entry byte for byte
// is taken for it (the first of equal entries for the first of equal
// dropped entries, and so on): an entry an earlier undo put back, or one the
// run never dropped. The others are the entries that stayed. Each dropped
// entry goes after the entry it followed in the old index, the n-th entry
// that stayed when n stayed before it: that entry, if it still holds the
// user it held (its anchor), or else where the anchor's first entry now
// lies, or else (the user gone) after the n-th entry that stayed (at the end
// when fewer stayed); one that followed no entry (told by its position)
// goes first. It then goes past the entries an earlier undo put back that
// came before it in the old index. So an index unchanged since the run
// becomes the old index byte for byte, also after an interrupted undo put
// some entries back, and entries added since stay where they are. An entry
// the index holds already is not added again. The bytes the run dropped
// after the last whole entry go back at the end when `withTrailing` is set
// and the index ends on a whole entry. The cost is linear in the index and
// the drops.
IndexPlacement placeDroppedEntries(const std::vector<uint8_t>& index, const IndexDrops& drops,
                                   const std::vector<int16_t>& users, bool withTrailing);

// The step: the entries of every weeded user in `restored`, put back by this
// undo or an earlier one, go back into the index at `indexPath`, rewritten
// only when something goes back; the trailing bytes wait for an undo that is
// not `interrupted`. Each user in `restored` gets the old positions of its
// entries put back. The new index keeps the old one's mode and owner, or
// says to `notices` where it cannot (file_util.h).
void putBackIndex(Env& env, const std::string& indexPath, const JournalRun& run, bool interrupted,
                  std::vector<RestoredUser>& restored, Diagnostics* notices = nullptr);

}  // namespace harrowix
