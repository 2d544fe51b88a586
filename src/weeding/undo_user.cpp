/*
 * Puts one planned user back, keeping decisions ahead of writes. putBackUser works out the
 * verdicts and the new user record first, uses them to see whether there is anything to do, and
 * only then appends to the journal and writes.
 */
#include "weeding/undo_user.h"

#include "bbsfiles/layouts.h"
#include "weeding/weeding_pass.h"

namespace harrowix {

std::optional<std::vector<uint8_t>> recordToPutBack(const PlannedUser& user) {
  if (user.state != RecordState::kAsRunLeft) return std::nullopt;
  std::vector<uint8_t> record = user.record;
  // Only the bits the journal names are cleared: a status of 0x05 with statusBitsSet 0x04 becomes
  // 0x01, so a flag from before the run survives.
  record[user::kGuardFlags] &= static_cast<uint8_t>(~user.change->guardBitsSet);
  record[user::kStatusFlags] &= static_cast<uint8_t>(~user.change->statusBitsSet);
  return record;
}

bool alreadyAsBefore(const PlannedUser& user, bool writesSomething, bool leavesSomething) {
  return !user.begun && !writesSomething && !leavesSomething;
}

bool logsUser(const PlannedUser& user, bool changedSomething) {
  return changedSomething || !user.begun;
}

std::optional<RestoredUser> putBackUser(UserUndo& undo, const PlannedUser& user) {
  const UserChange& change = *user.change;
  RestoredUser restored;
  restored.user = change.user;
  restored.name = user.name;
  restored.weeded = change.weeded();
  restored.earlier = user.fate == UserFate::kRestoredEarlier;
  if (restored.earlier) return restored;
  // Everything is judged before anything of the user is written.
  const UserRecordVerdicts verdicts = judgeUserRecords(change, undo.plan.left, undo.files);
  const std::optional<std::vector<uint8_t>> record = recordToPutBack(user);
  const bool writes = record.has_value() || verdicts.writes();
  if (alreadyAsBefore(user, writes, verdicts.leaves())) return std::nullopt;
  // Must come before the first write: if the undo is cut short later, the next one finds the user
  // begun, so alreadyAsBefore is false and the user is still returned as restored, even with
  // nothing left to write.
  undo.journal.append(encodeUndoUser(undo.run.serial, change.user));
  writeUserRecords(verdicts, change.user, undo.files, undo.left, &restored.mail,
                   &restored.messages);
  if (record) saveUserRecord(undo.users, change.user, *record);
  if (logsUser(user, writes)) {
    undo.log.logRestoredUser(user.name, change.user, change.weeded(), undo.today,
                             undo.run.dateText);
  }
  return restored;
}

}  // namespace harrowix
