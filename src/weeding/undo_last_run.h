// The Harrowix.DAT step of an undo: the file gets the contents it had before
// the run back if it still holds the run's day number.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bbsfiles/env.h"
#include "bbsfiles/undo_journal.h"
#include "console/diagnostics.h"
#include "weeding/undo_restore.h"

namespace harrowix {

// What Harrowix.DAT holds when the undo comes to it.
struct LastRunNow {
  bool exists = false;
  int16_t day = 0;                // the day number it holds, 0 for none
  std::vector<uint8_t> contents;  // empty when too long to keep
  bool tooLong = false;
};

enum class LastRunVerdict {
  kAsBefore,  // already as before the run: nothing to write
  kPutBack,   // the contents before the run are written back
  kChanged,   // it changed since the run and stays as it is
  kNotKept,   // it was too long for the journal and stays as it is
};

// The rules: a file that holds the contents from before the run is as
// before (the run stopped before it wrote the file, or an earlier undo put it
// back); one that still holds the run's day number goes back; so does one an
// earlier undo (`earlierUndo`) left empty or cut short by a failed write
// (undos before the file was written in one step wrote it in place);
// anything else changed since the run. Contents the journal could not keep
// are never put back.
LastRunVerdict judgeLastRun(const RunHeader& run, const LastRunNow& now, bool earlierUndo);

// Whether Harrowix.DAT still shows `run` as the last run that wrote it: it
// holds the day the run wrote, or the contents the run found there (a cut
// before or during its replacement, or a failed write, leaves those), or it
// is missing (it tells nothing then). Anything else was written by a later
// run the journal no longer holds.
bool lastRunFileShowsRun(Env& env, const std::string& path, const RunHeader& run);

struct LastRunOutcome {
  bool restored = false;
  std::optional<LeftReason> left;
  bool writeFailed = false;  // reported; the file is not as before the run
};

// Reads the file at `path` (resolved), judges it and writes it back in one
// step (writeLastRunFile). A failed write is reported to `diagnostics` and is
// not a stop; the file then keeps the run's day number.
LastRunOutcome restoreLastRun(Env& env, const std::string& path, const RunHeader& run,
                              bool earlierUndo, Diagnostics& diagnostics);

}  // namespace harrowix
