// What every phase of a run needs: the settings from the command line, today's
// date, the board's paths and the program's ways to the outside world.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "bbsfiles/env.h"
#include "bbsfiles/last_run_file.h"
#include "bbsfiles/system_config.h"
#include "bbsfiles/undo_journal.h"
#include "bbsfiles/written_files.h"
#include "calendar/day_number.h"
#include "console/console.h"
#include "console/diagnostics.h"
#include "console/keys.h"
#include "weeding/weed_cap.h"

namespace harrowix {

struct RunOptions {
  int16_t weedThreshold = 0;
  bool verbose = false;
  bool ask = false;
  bool override = false;
  bool logGiven = false;
  std::string logName = kDefaultLogName;
  bool guardDaysGiven = false;
  int16_t guardDays = kDefaultGuardDays;
  bool plainLog = false;
  WeedCap maxWeed;  // --max-weed; never applied with ask mode
};

// The phases of a run, in their order.
enum class RunPhase {
  kStart,
  kConfig,
  kUserFile,
  kLog,
  kFinishing,  // a run cut short before this one is finished
  kDateGuard,
  kPass,
  kCompletion,
  kClose,
};

// The run cut short before this one, as far as this run has finished it.
struct FinishingProgress {
  DateText runDate;        // its date; empty while no run is being finished
  size_t usersWeeded = 0;  // its users weeded so far by the finishing
  bool whole = false;      // finished to its end record
};

struct RunContext {
  Env& env;
  Console& console;
  KeySource& keys;
  Diagnostics& diagnostics;
  DayNumber today = 0;
  DateText todayText;
  RunOptions options;
  BoardPaths paths;
  // A write the run went on after (the log, the last-run file) failed: the
  // run ends with exit status 1 after the completion phase.
  bool writeFailed = false;
  // The finishing of a run cut short left something as it is that the board
  // could not tell (said on standard error): the run ends with status 3.
  bool leftSomething = false;
  // This run's header is in the journal, and whether it has begun a user
  // since: a stop before then leaves nothing to finish, and ends the run in
  // the journal.
  bool runStarted = false;
  bool usersBegun = false;
  // Users weeded so far, for the diagnostic of a stop.
  size_t usersWeeded = 0;
  // Today lies past 9/18/174: its day number has wrapped.
  bool todayPastLastDay = false;
  // The undo journal the run records its changes in; none when a phase runs
  // on its own.
  JournalFile* journal = nullptr;
  // The files the run wrote through `env` and has not flushed, flushed
  // before a journal record that says changes were made; none when a phase
  // runs on its own.
  WrittenFiles* written = nullptr;
  // The user records the look ahead journalled, by user, until the pass
  // reaches the user.
  std::map<int16_t, std::vector<uint8_t>> journalledAhead = {};
  // What the rest of the run needs was checked, before its first change.
  bool prerequisitesChecked = false;
  // The phase the run is in, and so the one a stop comes in.
  RunPhase phase = RunPhase::kStart;
  // The run cut short before this one, for the diagnostic of a stop.
  FinishingProgress finishing = {};
};

}  // namespace harrowix
