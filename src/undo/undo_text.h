// What harrowix-undo shows: the runs of the journal, what an undo puts back
// and leaves, and how it ended.
#pragma once

#include <string>

#include "bbsfiles/undo_journal.h"
#include "console/console.h"
#include "weeding/undo_restore.h"

namespace harrowix {

// The runs, newest first: date, command line, users weeded and protected,
// whether each was undone.
void showRunList(const Journal& journal, const std::string& journalPath, Console& console);

// What undoing the run puts back and, with what changed since, leaves.
void showUndoPreview(const UndoResult& preview, Console& console);

// The lines after the undo: how many users it put back and, when the board
// changed while the question waited, what it left.
void showUndoOutcome(const UndoResult& outcome, const UndoResult& preview, Console& console);

}  // namespace harrowix
