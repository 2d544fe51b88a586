// harrowix-undo --list --json: the runs of the undo journal as one JSON
// document for programs, newest first, with the same facts as the list's
// lines. Texts from the board are decoded from code page 437 to UTF-8. The
// keys are listed in harrowix-undo(1).
#pragma once

#include <string>

#include "bbsfiles/undo_journal.h"

namespace harrowix {

// Version of the document's keys; raised only when a key changes meaning or
// goes away, never for a key added.
constexpr int kUndoJsonFormat = 1;

std::string runListJson(const Journal& journal, const std::string& journalPath);

}  // namespace harrowix
