#include "weeding/undo_plan.h"

#include "bbsfiles/layouts.h"
#include "weeding/run_journal.h"
#include "weeding/run_order.h"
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
  if (weeded && counted) return UserFate::kRestoredEarlier;
  return UserFate::kRestore;
}

UndoPlan planUndo(const JournalRun& run, RecordFile& users, const std::set<int16_t>& counted) {
  const std::set<int16_t> begun(run.undoBegun.begin(), run.undoBegun.end());
  std::vector<PlannedUser> all(run.users.size());
  for (size_t i = 0; i < run.users.size(); ++i) {
    PlannedUser& planned = all[i];
    planned.change = &run.users[i];
    const bool whole = readUserRecord(users, planned.change->user, &planned.record);
    planned.state = recordStateOf(*planned.change, whole ? &planned.record : nullptr);
  }
  // The run changed the users its order names; a user it never began is
  // not the undo's, whatever the board shows.
  const RunOrder order = runOrder(run, [&](const UserChange& u) {
    return all[static_cast<size_t>(&u - run.users.data())].state == RecordState::kAsRunLeft;
  });
  UndoPlan plan;
  for (size_t i = all.size(); i-- > 0;) {
    PlannedUser& planned = all[i];
    const UserChange& u = *planned.change;
    if (order.users[i] == UserProgress::kUntouched || u.changesNothing()) continue;
    planned.name = copyLengthPrefixed(planned.record, user::kName);
    planned.begun = begun.count(u.user) != 0;
    planned.fate = userFate(planned.state, u.weeded(), counted.count(u.user) != 0);
    if (planned.left()) plan.left.insert(u.user);
    plan.users.push_back(std::move(planned));
  }
  return plan;
}

}  // namespace harrowix
