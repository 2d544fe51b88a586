#include "weeding/undo_restore.h"

#include "bbsfiles/left_temporaries.h"
#include "bbsfiles/paths.h"
#include "bbsfiles/system_config.h"
#include "console/interrupts.h"
#include "log/activity_log.h"
#include "weeding/undo_count.h"
#include "weeding/undo_index.h"
#include "weeding/undo_last_run.h"
#include "weeding/undo_mail.h"
#include "weeding/undo_plan.h"
#include "weeding/undo_user.h"

namespace harrowix {

namespace {

// What an undo writes to besides the board's files, and what it found.
struct UndoRun {
  UndoSetting& setting;
  JournalFile& journal;
  ActivityLog& log;
  std::string lastRunPath;  // resolved
  UndoResult& result;
};

void noteLastRun(UndoRun& undo, const LastRunOutcome& outcome) {
  undo.result.lastRunWriteFailed = outcome.writeFailed;
  if (outcome.left) undo.result.left.push_back({0, 0, *outcome.left});
}

LeftReason leftReasonOf(UserFate fate) {
  return fate == UserFate::kLeftGone ? LeftReason::kUserRecordGone : LeftReason::kUserRecordChanged;
}

// Each user of the plan, newest first, until a signal asks to end the undo.
void putBackUsers(UserUndo& steps, const UndoPlan& plan, UndoResult& result) {
  for (const PlannedUser& user : plan.users) {
    if (interruptRequested()) {
      result.interrupted = true;
      return;
    }
    if (user.left()) {
      result.usersLeft.push_back({user.change->user, user.name});
      result.left.push_back({user.change->user, 0, leftReasonOf(user.fate)});
    } else if (std::optional<RestoredUser> restored = putBackUser(steps, user)) {
      result.restored.push_back(std::move(*restored));
    } else if (user.change->done) {
      result.asBefore.push_back({user.change->user, user.name});
    }  // else a user the cut run journalled ahead but never began
  }
}

// The weeded users this undo put back, whom no earlier undo counted.
std::vector<int16_t> usersToCount(const std::vector<RestoredUser>& restored) {
  std::vector<int16_t> users;
  for (const RestoredUser& r : restored) {
    if (r.weeded && !r.earlier) users.push_back(r.user);
  }
  return users;
}

// The end of an undo that was not interrupted: Harrowix.DAT, the log's line
// and the journal's record that the run is undone. A run whose Harrowix.DAT
// could not be put back stays to be undone, so a second undo finishes it.
void finishRun(UndoRun& undo, const JournalRun& target) {
  UndoResult& result = undo.result;
  const RunHeader& run = target.header;
  const LastRunOutcome outcome = restoreLastRun(
      undo.setting.env, undo.lastRunPath, run, !target.undoBegun.empty(), undo.setting.diagnostics);
  noteLastRun(undo, outcome);
  result.lastRunRestored = outcome.restored;
  undo.log.logRunUndone(undo.setting.todayText, run.dateText, result.restored.size(),
                        result.usersLeft.size());
  if (!outcome.writeFailed) {
    undo.journal.append(encodeRunUndone(run.serial, static_cast<uint32_t>(result.restored.size()),
                                        static_cast<uint32_t>(result.usersLeft.size())));
  }
}

}  // namespace

const JournalRun* runToUndo(const Journal& journal) {
  for (auto run = journal.runs.rbegin(); run != journal.runs.rend(); ++run) {
    if (!run->undone) return &*run;
  }
  return nullptr;
}

const char* leftReasonText(LeftReason reason) {
  switch (reason) {
    case LeftReason::kUserRecordChanged:
      return "the user record changed since the run: nothing of this user is put back";
    case LeftReason::kUserRecordGone:
      return "users.dat no longer holds the user record: nothing of this user is put back";
    case LeftReason::kMailNotTheUsers:
      return "no longer names this user and stays as it is";
    case LeftReason::kMailShared:
      return "stays marked: it is also the mail of a user who is left";
    case LeftReason::kMailGone:
      return "email.hdr no longer holds it";
    case LeftReason::kMailFileMissing:
      return "is not put back: email.hdr is missing";
    case LeftReason::kMessageReused:
      return "is another user's now and stays as it is";
    case LeftReason::kMessageChanged:
      return "was rewritten since the run and stays as it is";
    case LeftReason::kMessageGone:
      return "shortmsg.dat no longer holds it";
    case LeftReason::kMessageFileMissing:
      return "is not put back: shortmsg.dat is missing";
    case LeftReason::kLastRunChanged:
      return "Harrowix.DAT changed since the run and stays as it is";
    case LeftReason::kLastRunTooLong:
      return "Harrowix.DAT was too long for the journal and stays as it is";
    case LeftReason::kLogMissing:
      return "the activity log's directory is missing: this undo writes no log entries";
    case LeftReason::kCountInDoubt:
      return "the user count holds neither the value the run found nor the one it wrote: it "
             "stays as it is";
  }
  return "";
}

UndoResult undoLatestRun(UndoSetting& setting, RecordFile& users) {
  Env& env = setting.env;
  const SystemConfig& config = setting.config;
  const BoardPaths& paths = config.paths;
  JournalFile journalFile(env, paths.undoJournal, setting.written);
  const Journal journal = journalFile.open(false, &setting.diagnostics);
  UndoResult result;
  const JournalRun* target = runToUndo(journal);
  if (!target) {
    result.nothingToUndo = true;
    return result;
  }
  const RunHeader& run = target->header;
  result.run = run;
  removeLeftTemporaries(env, paths, setting.diagnostics);
  // Without its log's directory the undo puts back what it can and says so.
  ActivityLog log = ActivityLog::openUnlessMissing(
      env, run.logPath, (run.options & kOptionPlainLog) != 0, &setting.diagnostics);
  if (log.missing()) result.left.push_back({0, 0, LeftReason::kLogMissing});
  UndoRun undo{setting, journalFile, log, resolvePath(env, paths.lastRunFile), result};

  // Every user's fate first: a user who is left keeps the mail shared with
  // the users put back marked.
  const UndoPlan plan = planUndo(*target, users, usersCounted(*target, config.userCount));
  UndoMailFiles files(env, paths.mailHeaderFile, paths.shortMessageFile);
  UserUndo steps{journalFile, run, plan, files, users, log, setting.todayText, result.left};
  putBackUsers(steps, plan, result);
  // The users the run changed, as far as the undo found them.
  result.runUsers = result.restored.size() + result.asBefore.size() + result.usersLeft.size();
  files.close();

  putBackIndex(env, paths.userIndex, *target, result.interrupted, result.restored,
               &setting.diagnostics);
  raiseCountForUsers(env, journalFile, *target, config.userCount, usersToCount(result.restored),
                     result);
  // The index and the count run whole; a signal while they ran ends the undo
  // here, as one between users does.
  if (interruptRequested()) result.interrupted = true;
  if (!result.interrupted) finishRun(undo, *target);
  journalFile.finish();
  log.close();
  result.logWriteFailed = log.writeFailed();
  return result;
}

}  // namespace harrowix
