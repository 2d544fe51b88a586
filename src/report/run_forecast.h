// What a run of `harrowix <days> /Y` would do to the board today: whom the
// pass weeds, whom it spares, and exactly which records of which files it
// changes, including where it would stop. The changes and the stop come from
// a dry run: the run's own phases against a file seam that keeps every write
// in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bbsfiles/env.h"
#include "calendar/clock.h"
#include "report/board_survey.h"
#include "weeding/run_context.h"

namespace harrowix {

// The outcome of the pass for one user, in the order the run decides it.
enum class Verdict {
  kKeep,       // not inactive for more days than the threshold
  kWeed,       // a candidate neither protected nor deleted
  kProtected,  // a protected candidate: spared
  kDeleted,    // a deleted candidate: passed over
};

// The options of the run the report shows, "harrowix <days> /Y": the ones
// given (<days>, /D, /L, --max-weed), going on past the date warning and
// asking nothing.
RunOptions reportedRun(RunOptions given);

// The outcome of the pass for `user` in the run of `run`, which reportedRun
// gives.
Verdict verdictFor(const UserFacts& user, const RunOptions& run);
const char* verdictName(Verdict verdict);

// Where the run would stop before it completes, leaving the board as it is at
// that moment.
enum class RunStop {
  kNone,
  kNoActivityLog,  // before the pass: nothing is weeded
  kNoLastRunFile,  // before the pass: nothing is weeded
  // Found by the checks at the first user to be weeded, before anything of
  // that user is changed; a file that goes away after them stops the run
  // later: the mail at that user, the rest after the pass.
  kNoMailFile,
  kNoShortMessageFile,
  kNoIndexFile,
  kIndexTempBlocked,    // users.tmp cannot be made
  kIndexRenameRefused,  // users.tmp cannot be renamed over the index
  kOverWeedCap,         // more users to weed than --max-weed lets: nothing is weeded
  kOther,               // any other stop, shown with its message
};

struct RunForecast {
  RunOptions options;  // what the dry run ran with, <days> among them
  // The pass's decisions; a run that stops carries out only part of them.
  std::vector<SurveyedUser> weeded;
  std::vector<SurveyedUser> spared;      // protected candidates
  std::vector<SurveyedUser> passedOver;  // deleted candidates
  RunStop stop = RunStop::kNone;
  StopKind stopKind;                      // the stop's own kind
  RunPhase stopPhase = RunPhase::kStart;  // the phase it came in
  // The stop came from the checks before the pass's first change.
  bool stopBeforeChange = false;
  std::string stopMessage;      // the stop's message, without bells and line ends
  std::string stopPath;         // the file the stop names, as the run resolved it
  int stopError = 0;            // the system's error number of the failed call
  bool dateWarning = false;     // shown, logged and passed over with /Y
  bool lastRunWritten = false;  // the date guard wrote today's day number

  // Every record whose bytes the run changes.
  std::vector<int16_t> changedUsers;         // user numbers
  std::vector<size_t> changedMail;           // record positions in email.hdr
  std::vector<size_t> changedShortMessages;  // record positions in shortmsg.dat
  bool indexRewritten = false;
  std::vector<size_t> droppedIndexEntries;  // entry positions in users.idx
  int64_t droppedIndexBytes = 0;            // the remainder after the last whole entry
  std::optional<int16_t> newUserCount;      // set when the run rewrites the user count
};

// Whether a run today gives the warning of a possibly wrong system date with
// the survey's number of days.
bool raisesDateWarning(const BoardSurvey& board);

// Runs the run's phases with `run` (as reportedRun gives it) on a dry-run
// seam over `env` and tells what they changed; `board` is the survey of the
// same board.
RunForecast forecastRun(Env& env, const BoardSurvey& board, const Today& today,
                        const RunOptions& run);

}  // namespace harrowix
