#include "weeding/undo_plan.h"

#include "bbsfiles/layouts.h"
#include "weeding/run_journal.h"
#include "weeding/weeding_pass.h"

namespace harrowix {

namespace {

// The record with the run's bits cleared (`set` false) or set again: what
// an undo or the finishing of a cut run would write.
uint64_t digestWithRunBits(const UserChange& change, std::vector<uint8_t> record, bool set) {
  uint8_t& guard = record[user::kGuardFlags];
  uint8_t& status = record[user::kStatusFlags];
  guard = static_cast<uint8_t>(set ? guard | change.guardBitsSet : guard & ~change.guardBitsSet);
  status =
      static_cast<uint8_t>(set ? status | change.statusBitsSet : status & ~change.statusBitsSet);
  return userRecordDigest(record);
}

}  // namespace

RecordState recordStateOf(const UserChange& change, const std::vector<uint8_t>* record) {
  if (!record) return RecordState::kGone;
  const uint64_t digest = userRecordDigest(*record);
  // A state counts only when the journal's bits lead from it to the other
  // digest: an undo clears them, a finishing sets them, and a record whose
  // bits do not add up (the journal's bytes changed) would make a record
  // that is neither; it is then left as one changed since the run.
  if (digest == change.digestAfter)
    return digestWithRunBits(change, *record, false) == change.digestBefore
               ? RecordState::kAsRunLeft
               : RecordState::kChanged;
  if (digest == change.digestBefore)
    return digestWithRunBits(change, *record, true) == change.digestAfter ? RecordState::kAsBefore
                                                                          : RecordState::kChanged;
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

RunUsersNow readRunUsers(const JournalRun& run, RecordFile& users) {
  RunUsersNow now;
  now.records.resize(run.users.size());
  now.states.resize(run.users.size());
  for (size_t i = 0; i < run.users.size(); ++i) {
    const bool whole = readUserRecord(users, run.users[i].user, &now.records[i]);
    now.states[i] = recordStateOf(run.users[i], whole ? &now.records[i] : nullptr);
  }
  now.order = runOrder(run, [&](const UserChange& u) {
    return now.states[static_cast<size_t>(&u - run.users.data())] == RecordState::kAsRunLeft;
  });
  return now;
}

UndoPlan planUndo(const JournalRun& run, RecordFile& users, const std::set<int16_t>& counted) {
  const std::set<int16_t> begun(run.undoBegun.begin(), run.undoBegun.end());
  RunUsersNow now = readRunUsers(run, users);
  UndoPlan plan;
  for (size_t i = run.users.size(); i-- > 0;) {
    const UserChange& u = run.users[i];
    // The run changed the users its order names; a user it never began is
    // not the undo's, whatever the board shows.
    if (now.order.users[i] == UserProgress::kUntouched || u.changesNothing()) continue;
    PlannedUser planned;
    planned.change = &u;
    planned.record = std::move(now.records[i]);
    planned.state = now.states[i];
    planned.name = copyLengthPrefixed(planned.record, user::kName);
    planned.begun = begun.count(u.user) != 0;
    planned.fate = userFate(planned.state, u.weeded(), counted.count(u.user) != 0);
    if (planned.left()) plan.left.insert(u.user);
    plan.users.push_back(std::move(planned));
  }
  return plan;
}

}  // namespace harrowix
