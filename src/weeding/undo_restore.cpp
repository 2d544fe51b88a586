#include "weeding/undo_restore.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <set>

#include "base/coding.h"
#include "bbsfiles/layouts.h"
#include "bbsfiles/mail_cleanup.h"
#include "bbsfiles/paths.h"
#include "bbsfiles/system_config.h"
#include "console/interrupts.h"
#include "log/activity_log.h"
#include "weeding/run_journal.h"
#include "weeding/undo_count.h"
#include "weeding/undo_index.h"
#include "weeding/undo_last_run.h"
#include "weeding/undo_mail.h"
#include "weeding/weeding_pass.h"

namespace harrowix {

namespace {

// What a user's record says now about the run's change.
enum class RecordState { kAsRunLeft, kAsBefore, kChanged, kGone };

struct UserPlan {
  const UserChange* change = nullptr;
  std::vector<uint8_t> record;
  RecordState state = RecordState::kGone;
};

std::set<int16_t> asSet(const std::vector<int16_t>& users) {
  return std::set<int16_t>(users.begin(), users.end());
}

}  // namespace

const JournalRun* runToUndo(const Journal& journal) {
  const JournalRun* onlyLastRun = nullptr;
  for (auto run = journal.runs.rbegin(); run != journal.runs.rend(); ++run) {
    if (run->undone) continue;
    if (run->changedUsers()) return &*run;
    onlyLastRun = &*run;
  }
  // No run that changed users is left: the runs that only rewrote
  // Harrowix.DAT, the oldest of them with the newer ones before it.
  return onlyLastRun;
}

const char* leftReasonText(LeftReason reason) {
  switch (reason) {
    case LeftReason::kUserRecordChanged:
      return "the user record changed since the run: nothing of this user is put back";
    case LeftReason::kUserRecordGone:
      return "users.dat no longer holds the user record: nothing of this user is put back";
    case LeftReason::kMailUnmarked:
      return "was un-marked since the run";
    case LeftReason::kMailShared:
      return "stays marked: it is also the mail of a user who is left";
    case LeftReason::kMailGone:
      return "email.hdr no longer holds it";
    case LeftReason::kMessageChanged:
      return "changed since the run: only what still holds the run's value is put back";
    case LeftReason::kMessageGone:
      return "shortmsg.dat no longer holds it";
    case LeftReason::kLastRunChanged:
      return "Harrowix.DAT changed since the run and stays as it is";
    case LeftReason::kLastRunTooLong:
      return "Harrowix.DAT was too long for the journal and stays as it is";
  }
  return "";
}

UndoResult undoLatestRun(UndoSetting& setting, RecordFile& users) {
  Env& env = setting.env;
  const SystemConfig config = readSystemConfig(env, kDefaultLogName);
  const BoardPaths& paths = config.paths;
  JournalFile journalFile(env, paths.undoJournal);
  const Journal journal = journalFile.open(false);
  UndoResult result;
  const JournalRun* target = runToUndo(journal);
  if (!target) {
    result.nothingToUndo = true;
    return result;
  }
  const RunHeader& run = target->header;
  const uint32_t serial = run.serial;
  result.run = run;
  result.runUsers = target->users.size();
  bool writeFailed = false;
  ActivityLog log = ActivityLog::open(env, run.logPath, (run.options & kOptionPlainLog) != 0,
                                      &setting.diagnostics);
  const std::string lastRunPath = resolvePath(env, paths.lastRunFile);

  // The newer runs that only rewrote Harrowix.DAT go first, newest first.
  for (auto newer = journal.runs.rbegin(); &*newer != target; ++newer) {
    if (newer->undone) continue;
    const LastRunOutcome o =
        restoreLastRun(env, lastRunPath, newer->header, false, setting.diagnostics);
    writeFailed = writeFailed || o.writeFailed;
    if (o.left) result.left.push_back({0, 0, *o.left});
    journalFile.append(encodeRunUndone(newer->header.serial, 0, 0));
    result.alsoUndone.push_back(newer->header.serial);
  }

  // Every user's record first: a user who is left keeps the mail shared
  // with the users put back marked.
  std::vector<UserPlan> plans;
  std::set<int16_t> left;
  for (auto u = target->users.rbegin(); u != target->users.rend(); ++u) {
    UserPlan plan;
    plan.change = &*u;
    if (readUserRecord(users, u->user, &plan.record)) {
      const uint64_t digest = userRecordDigest(plan.record);
      plan.state = digest == u->digestAfter    ? RecordState::kAsRunLeft
                   : digest == u->digestBefore ? RecordState::kAsBefore
                                               : RecordState::kChanged;
    }
    if (plan.state == RecordState::kChanged || plan.state == RecordState::kGone)
      left.insert(u->user);
    plans.push_back(std::move(plan));
  }
  const std::set<int16_t> counted = usersCounted(*target, config.userCount);
  const std::set<int16_t> begun = asSet(target->undoBegun);
  UndoMailFiles files(env, paths.mailHeaderFile, paths.shortMessageFile);
  std::vector<int16_t> toCount;

  for (UserPlan& plan : plans) {
    if (interruptRequested()) {
      result.interrupted = true;
      break;
    }
    const UserChange& u = *plan.change;
    const std::string name =
        plan.record.empty() ? std::string() : copyLengthPrefixed(plan.record, user::kName);
    if (left.count(u.user)) {
      result.usersLeft.push_back({u.user, name});
      result.left.push_back({u.user, 0,
                             plan.state == RecordState::kGone ? LeftReason::kUserRecordGone
                                                              : LeftReason::kUserRecordChanged});
      continue;
    }
    RestoredUser restored;
    restored.user = u.user;
    restored.name = name;
    restored.weeded = u.weeded();
    if (u.weeded() && counted.count(u.user)) {
      restored.earlier = true;
      result.restored.push_back(std::move(restored));
      continue;
    }
    // What still is as before the run counts as restored when an earlier
    // undo put it back, or when the run never got to it: a record as before
    // means the run stopped before the record, maybe before the mail.
    const bool again = begun.count(u.user) != 0 || plan.state == RecordState::kAsBefore;
    journalFile.append(encodeUndoUser(serial, u.user));

    restored.mail = putBackMail(u, again, left, files, result.left);
    restored.messages = putBackMessages(u, again, files, result.left);

    if (plan.state == RecordState::kAsRunLeft) {
      plan.record[user::kGuardFlags] &= static_cast<uint8_t>(~u.guardBitsSet);
      plan.record[user::kStatusFlags] &= static_cast<uint8_t>(~u.statusBitsSet);
      saveUserRecord(users, u.user, plan.record);
    }
    const bool didSomething = plan.state == RecordState::kAsRunLeft || !restored.mail.empty() ||
                              !restored.messages.empty();
    if (didSomething || !begun.count(u.user))
      log.logRestoredUser(name, u.user, u.weeded(), setting.todayText, run.dateText);
    if (u.weeded()) toCount.push_back(u.user);
    result.restored.push_back(std::move(restored));
  }
  files.close();

  putBackIndex(env, paths.userIndex, *target, result.interrupted, result.restored);

  raiseCountForUsers(env, journalFile, *target, config.userCount, toCount, result);

  if (!result.interrupted) {
    const bool earlierUndo = !target->undoBegun.empty();
    const LastRunOutcome o =
        restoreLastRun(env, lastRunPath, run, earlierUndo, setting.diagnostics);
    const bool lastRunFailed = o.writeFailed;
    result.lastRunRestored = o.restored;
    if (o.left) result.left.push_back({0, 0, *o.left});
    log.logRunUndone(setting.todayText, run.dateText, result.restored.size(),
                     result.usersLeft.size());
    // A run whose Harrowix.DAT could not be put back stays to be undone, so
    // a second undo finishes it.
    if (!lastRunFailed) {
      journalFile.append(encodeRunUndone(serial, static_cast<uint32_t>(result.restored.size()),
                                         static_cast<uint32_t>(result.usersLeft.size())));
    }
    writeFailed = writeFailed || lastRunFailed;
  }
  journalFile.finish();
  log.close();
  result.writeFailed = writeFailed || log.writeFailed();
  return result;
}

}  // namespace harrowix
