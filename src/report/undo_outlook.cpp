/*
 * Works out the report's view of the undo journal in two passes. The first lists the latest runs
 * from the journal alone, newest first. The second performs the undo on an in-memory seam and
 * copies what it would leave behind into the run marked as next. A stop in either becomes text in
 * `problem` instead of ending the report.
 */
#include "report/undo_outlook.h"

#include "base/fatal_stop.h"
#include "base/stop_catalogue.h"
#include "bbsfiles/dry_run_env.h"
#include "bbsfiles/paths.h"
#include "bbsfiles/system_config.h"
#include "console/diagnostics.h"
#include "console/output.h"
#include "weeding/run_recovery.h"
#include "weeding/undo_restore.h"
#include "weeding/weeding_pass.h"

namespace harrowix {

std::optional<UndoOutlook> outlookUndo(Env& env, const Today& today, bool userFileLocked) {
  UndoOutlook outlook;
  Journal journal;
  SystemConfig config;
  try {
    config = readSystemConfig(env, kDefaultLogName);
    outlook.path = resolvePath(env, config.paths.undoJournal);
    journal = readJournal(env, config.paths.undoJournal);
  } catch (const FatalStop& stop) {
    // With no path yet, the stop came before the journal was located, so there is no outlook to
    // give.
    if (outlook.path.empty()) return std::nullopt;
    outlook.problem = plainStopMessage(stop.what());
    return outlook;
  }
  if (journal.runs.empty()) return std::nullopt;

  const JournalRun* next = runToUndo(journal);
  const JournalRun* unfinished = runToFinish(journal);
  for (auto run = journal.runs.rbegin(); run != journal.runs.rend(); ++run) {
    // Past the limit runs are only counted: with 7 runs, 5 are listed and olderRuns ends at 2.
    if (outlook.runs.size() == kOutlookRuns) {
      ++outlook.olderRuns;
      continue;
    }
    RunOutlook r;
    r.header = run->header;
    r.weeded = run->weededCount();
    r.protectedUsers = run->protectedCount();
    r.finishedByNextRun = &*run == unfinished && !userFileLocked;
    r.inProgress = &*run == unfinished && userFileLocked;
    if (&*run == next) {
      r.state = UndoState::kNext;
    } else {
      r.state = run->undone ? UndoState::kUndone : UndoState::kAfterNewer;
    }
    outlook.runs.push_back(r);
  }

  // The next undo, as harrowix-undo --dry-run would show it.
  if (next) {
    try {
      DryRunEnv dry(env);
      RecordFile users = openUserFile(dry, config.paths.userFile);
      NullOutput nowhere;
      Diagnostics quiet(nowhere, "");
      UndoSetting setting{dry, quiet, today.dayNumber, today.text, config};
      const UndoResult preview = undoLatestRun(setting, users);
      // If the next run is older than those listed, no entry matches and the counts go unused.
      for (RunOutlook& r : outlook.runs) {
        if (r.state != UndoState::kNext) continue;
        r.usersLeft = preview.usersLeft.size();
        // `left` counts the users too: 5 left with 2 users among them gives 3 items.
        r.itemsLeft = preview.left.size() - preview.usersLeft.size();
        r.nothingToPutBack = preview.nothingToPutBack();
      }
    } catch (const FatalStop& stop) {
      outlook.problem = plainStopMessage(stop.what());
    }
  }
  return outlook;
}

}  // namespace harrowix
