#include "weeding/user_facts.h"

#include "base/int_text.h"
#include "bbsfiles/layouts.h"
#include "bbsfiles/record_file.h"

namespace harrowix {

UserFacts readUserFacts(RecordView whole, DayNumber today) {
  // Nothing past the flags: a text is cut at the same end either way.
  const RecordView record = whole.first(user::kFactsBytes);
  UserFacts user;
  user.name = copyLengthPrefixed(record, user::kName);
  user.lastOnDate = copyLengthPrefixed(record, user::kLastOnDate);
  const StoredDate last = parseStoredDate(user.lastOnDate);
  user.lastOnDay = dayNumberOf(last.month, last.day, last.yy);
  user.inactivityDays = wrap16(static_cast<int32_t>(today) - user.lastOnDay);
  user.isProtected = (record[user::kGuardFlags] & user::kProtectedBit) != 0;
  user.deleted = (record[user::kStatusFlags] & user::kDeletedBit) != 0;
  return user;
}

}  // namespace harrowix
