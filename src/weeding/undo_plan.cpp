/*
 * Decides the fate of a run's users without writing anything: a record's digest is compared with
 * the journal's two, and the resulting state is combined with what an earlier undo counted. The
 * set `left` is complete only when planUndo returns, so shared mail can be judged only after that.
 * Each planned user points into `run`, which must outlive the plan.
 */
#include "weeding/undo_plan.h"

#include "bbsfiles/layouts.h"
#include "weeding/run_journal.h"
#include "weeding/weeding_pass.h"

namespace harrowix {

RecordState recordStateOf(const UserChange& change, const std::vector<uint8_t>* record) {
  if (!record) return RecordState::kGone;
  const uint64_t digest = userRecordDigest(*record);
  if (digest == change.digestAfter) return RecordState::kAsRunLeft;
  if (digest == change.digestBefore) return RecordState::kAsBefore;
  return RecordState::kChanged;
}

UserFate userFate(RecordState state, bool weeded, bool counted) {
  if (state == RecordState::kGone) return UserFate::kLeftGone;
  if (state == RecordState::kChanged) return UserFate::kLeftChanged;
  // A weeded user in state kAsBefore is kRestoredEarlier if counted and kRestore if not; a
  // protected user who gets this far is kRestore either way.
  if (weeded && counted) return UserFate::kRestoredEarlier;
  return UserFate::kRestore;
}

UndoPlan planUndo(const JournalRun& run, RecordFile& users, const std::set<int16_t>& counted) {
  const std::set<int16_t> begun(run.undoBegun.begin(), run.undoBegun.end());
  UndoPlan plan;
  for (auto u = run.users.rbegin(); u != run.users.rend(); ++u) {
    // An ended run changed exactly the users it marked done; the others it
    // only looked at.
    if (run.ended && !u->done) continue;
    PlannedUser planned;
    planned.change = &*u;
    const bool whole = readUserRecord(users, u->user, &planned.record);
    planned.name = copyLengthPrefixed(planned.record, user::kName);
    planned.state = recordStateOf(*u, whole ? &planned.record : nullptr);
    planned.begun = begun.count(u->user) != 0;
    planned.fate = userFate(planned.state, u->weeded(), counted.count(u->user) != 0);
    if (planned.left()) plan.left.insert(u->user);
    plan.users.push_back(std::move(planned));
  }
  return plan;
}

}  // namespace harrowix
