#include "weeding/undo_user.h"

#include "bbsfiles/layouts.h"
#include "weeding/weeding_pass.h"

namespace harrowix {

std::optional<std::vector<uint8_t>> recordToPutBack(const PlannedUser& user) {
  if (user.state != RecordState::kAsRunLeft) return std::nullopt;
  std::vector<uint8_t> record = user.record;
  record[user::kGuardFlags] &= static_cast<uint8_t>(~user.change->guardBitsSet);
  record[user::kStatusFlags] &= static_cast<uint8_t>(~user.change->statusBitsSet);
  return record;
}

bool logsUser(const PlannedUser& user, bool changedSomething) {
  return changedSomething || !user.begun;
}

RestoredUser putBackUser(UserUndo& undo, const PlannedUser& user) {
  const UserChange& change = *user.change;
  RestoredUser restored;
  restored.user = change.user;
  restored.name = user.name;
  restored.weeded = change.weeded();
  restored.earlier = user.fate == UserFate::kRestoredEarlier;
  if (restored.earlier) return restored;
  undo.journal.append(encodeUndoUser(undo.run.serial, change.user));
  restored.mail = putBackMail(change, undo.plan.left, undo.files, undo.left);
  restored.messages = putBackMessages(change, undo.files, undo.left);
  const std::optional<std::vector<uint8_t>> record = recordToPutBack(user);
  if (record) saveUserRecord(undo.users, change.user, *record);
  const bool changed = record.has_value() || !restored.mail.empty() || !restored.messages.empty();
  if (logsUser(user, changed)) {
    undo.log.logRestoredUser(user.name, change.user, change.weeded(), undo.today,
                             undo.run.dateText);
  }
  return restored;
}

}  // namespace harrowix
