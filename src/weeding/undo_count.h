// The user-count step of an undo: the count in Vellomar.dat is raised by the
// weeded users the undo puts back, when the run had lowered it, with the
// journal's record of the raise written first.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "bbsfiles/env.h"
#include "bbsfiles/undo_journal.h"
#include "weeding/undo_restore.h"

namespace harrowix {

// The users an earlier undo has already counted in the user count, by the
// undo-count records of `run`. The last of them, when the journal does not
// say it was written, covers nobody when the count (`countNow`, read before
// the undo) still holds its before value: that undo stopped before it wrote
// the count.
std::set<int16_t> usersCounted(const JournalRun& run, int16_t countNow);

enum class CountLowered { kYes, kNo, kInDoubt };

// Whether the run lowered the count: the journal says it wrote the count,
// whatever the count holds now (the board may have brought it back to the
// before value by chance). A run that journalled the count but not that it
// wrote it (killed in between, or a journal of version 1) lowered it when
// the count holds the value it meant to write, did not when it holds the
// value it found, and leaves it in doubt when it holds neither (the BBS
// changed it since).
CountLowered runLoweredCount(const JournalRun& run, int16_t countNow);

// Raises the count by `users` (the weeded users this undo put back, none
// counted before) when the run lowered it, journalled first and noted as
// written after; notes the raise in `result`. A count in doubt stays as it
// is, and is listed as left.
void raiseCountForUsers(Env& env, JournalFile& journal, const JournalRun& run, int16_t countNow,
                        const std::vector<int16_t>& users, UndoResult& result);

}  // namespace harrowix
