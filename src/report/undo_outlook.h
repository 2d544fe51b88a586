// What the report says of the undo journal: its latest runs and whether
// each can be undone, the next one judged by a dry run of the undo itself.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "bbsfiles/env.h"
#include "bbsfiles/undo_journal.h"
#include "calendar/clock.h"

namespace harrowix {

// The runs shown, newest first.
constexpr size_t kOutlookRuns = 5;

enum class UndoState {
  kUndone,
  kNext,        // harrowix-undo takes it now
  kAfterNewer,  // once the newer runs are undone, one per call
};

struct RunOutlook {
  RunHeader header;
  size_t weeded = 0;
  size_t protectedUsers = 0;
  UndoState state = UndoState::kUndone;
  // kNext: what the undo would leave because it changed since.
  size_t usersLeft = 0;
  size_t itemsLeft = 0;
  bool nothingToPutBack = false;   // every byte the run changed is as before
  bool finishedByNextRun = false;  // cut short: the next harrowix run finishes it
  // Without its end while another process holds the lock of users.dat: the
  // run that holds it, not one cut short.
  bool inProgress = false;
};

struct UndoOutlook {
  std::string path;
  std::string problem;  // the journal or the board cannot be read for the undo
  std::vector<RunOutlook> runs;
  size_t olderRuns = 0;  // runs not shown
};

// The outlook for the board in the current directory; nullopt when it has
// no journal or the journal holds no run. `userFileLocked`: another process
// holds the lock of users.dat (board_survey), so the last run without its
// end is in progress. Nothing is written.
std::optional<UndoOutlook> outlookUndo(Env& env, const Today& today, bool userFileLocked);

}  // namespace harrowix
