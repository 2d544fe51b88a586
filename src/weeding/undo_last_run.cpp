/*
 * Judges the last-run file against the run's header and writes the earlier contents back where the
 * verdict is kPutBack. Each check reads the file afresh, and judgeLastRun decides from that
 * reading alone, without touching the disk.
 */
#include "weeding/undo_last_run.h"

#include <algorithm>
#include <memory>

#include "base/stop_catalogue.h"
#include "bbsfiles/last_run_file.h"

namespace harrowix {

namespace {

LastRunNow readLastRunNow(Env& env, const std::string& path) {
  LastRunNow now;
  std::unique_ptr<File> file = env.open(path, OpenMode::kRead);
  if (!file) return now;
  now.exists = true;
  readLastRunDay(*file, &now.day, &now.contents, &now.tooLong);
  file->close();
  return now;
}

}  // namespace

LastRunVerdict judgeLastRun(const RunHeader& run, const LastRunNow& now, bool earlierUndo) {
  if (!now.exists) return LastRunVerdict::kChanged;
  const bool kept = (run.options & kLastRunNotKept) == 0;
  const std::vector<uint8_t>& old = run.lastRunContents;
  // Tested before the day number: when the old contents already carried the run's day, a file that
  // equals them needs no write.
  if (kept && !now.tooLong && now.contents == old) return LastRunVerdict::kAsBefore;
  // Contents must be strictly shorter than the old ones, which also keeps std::equal within `old`.
  // With six old bytes, their first two or an empty file pass.
  const bool cutShort = earlierUndo && kept && !now.tooLong && now.contents.size() < old.size() &&
                        std::equal(now.contents.begin(), now.contents.end(), old.begin());
  if (now.day != run.dayNumber && !cutShort) return LastRunVerdict::kChanged;
  return kept ? LastRunVerdict::kPutBack : LastRunVerdict::kNotKept;
}

bool lastRunFileShowsRun(Env& env, const std::string& path, const RunHeader& run) {
  const LastRunNow now = readLastRunNow(env, path);
  // A missing file is tested apart because judgeLastRun calls it kChanged. Passing false for the
  // earlier undo means a shortened file gets no allowance here.
  return !now.exists || judgeLastRun(run, now, false) != LastRunVerdict::kChanged;
}

LastRunOutcome restoreLastRun(Env& env, const std::string& path, const RunHeader& run,
                              bool earlierUndo, Diagnostics& diagnostics) {
  LastRunOutcome outcome;
  switch (judgeLastRun(run, readLastRunNow(env, path), earlierUndo)) {
    case LastRunVerdict::kAsBefore:
      return outcome;
    case LastRunVerdict::kChanged:
      outcome.left = LeftReason::kLastRunChanged;
      return outcome;
    case LastRunVerdict::kNotKept:
      outcome.left = LeftReason::kLastRunTooLong;
      return outcome;
    case LastRunVerdict::kPutBack:
      break;
  }
  // In one step: a failed write leaves the run's day number, for the next
  // undo to put back.
  if (const std::optional<ReplaceFailure> failed =
          writeLastRunFile(env, path, run.lastRunContents, &diagnostics)) {
    // The failure is returned in the outcome, with `restored` still false, so the caller can carry
    // on.
    diagnostics.report(stopLine(failed->kind, failed->path, failed->error) +
                       "; it is not put back as it was before the run");
    outcome.writeFailed = true;
    return outcome;
  }
  outcome.restored = true;
  return outcome;
}

}  // namespace harrowix
