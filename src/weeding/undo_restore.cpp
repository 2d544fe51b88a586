#include "weeding/undo_restore.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <set>

#include "base/coding.h"
#include "bbsfiles/last_run_file.h"
#include "bbsfiles/layouts.h"
#include "bbsfiles/mail_cleanup.h"
#include "bbsfiles/paths.h"
#include "bbsfiles/system_config.h"
#include "bbsfiles/user_index.h"
#include "console/interrupts.h"
#include "log/activity_log.h"
#include "weeding/run_journal.h"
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

// The users an earlier undo has already counted in the user count. The last
// count record of an undo stopped before it wrote the count covers nobody:
// the count still holds the value from before it.
std::set<int16_t> usersCounted(const JournalRun& run, int16_t countNow) {
  std::set<int16_t> counted;
  for (size_t i = 0; i < run.undoCounts.size(); ++i) {
    const UndoCount& c = run.undoCounts[i];
    const bool last = i + 1 == run.undoCounts.size();
    if (last && c.count.before == countNow && c.count.before != c.count.after) continue;
    counted.insert(c.users.begin(), c.users.end());
  }
  return counted;
}

// Puts Harrowix.DAT back for `run` when it still holds the run's day number;
// false when it is left as it is because it changed since.
struct LastRunOutcome {
  bool restored = false;
  std::optional<LeftReason> left;
};

LastRunOutcome restoreLastRun(Env& env, const std::string& path, const RunHeader& run,
                              bool earlierUndo, Diagnostics& diagnostics, bool* writeFailed) {
  LastRunOutcome outcome;
  int16_t day = 0;
  std::vector<uint8_t> now;
  bool tooLong = false;
  {
    std::unique_ptr<File> file = env.open(path, OpenMode::kRead);
    if (!file) {
      outcome.left = LeftReason::kLastRunChanged;
      return outcome;
    }
    readLastRunDay(*file, &day, &now, &tooLong);
    file->close();
  }
  const bool kept = (run.options & kLastRunNotKept) == 0;
  // Already as before: the run stopped before it wrote the file, or an
  // earlier undo put it back.
  if (kept && !tooLong && now == run.lastRunContents) return outcome;
  // An earlier undo whose write of the file failed may have left it empty
  // or cut short.
  const bool cutShort = earlierUndo && kept && !tooLong &&
                        now.size() < run.lastRunContents.size() &&
                        std::equal(now.begin(), now.end(), run.lastRunContents.begin());
  if (day != run.dayNumber && !cutShort) {
    outcome.left = LeftReason::kLastRunChanged;
    return outcome;
  }
  if (!kept) {
    outcome.left = LeftReason::kLastRunTooLong;
    return outcome;
  }
  std::unique_ptr<File> file = env.open(path, OpenMode::kWriteTruncate);
  const std::vector<uint8_t>& old = run.lastRunContents;
  if (!file || (!old.empty() && !file->write(old.data(), old.size())) || !file->close()) {
    diagnostics.report("cannot write " + path + ": " +
                       systemReason(file ? file->lastError() : env.lastError()) +
                       "; it is not put back as it was before the run");
    *writeFailed = true;
    return outcome;
  }
  outcome.restored = true;
  return outcome;
}

bool holdsMark(const std::vector<uint8_t>& header) {
  return (header[mail::kStatus] & mail::kDeletedBit) != 0;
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
  const SystemConfig& config = setting.config;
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
        restoreLastRun(env, lastRunPath, newer->header, false, setting.diagnostics, &writeFailed);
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
  std::optional<CleanupFile> mailFile, messageFile;
  std::vector<uint8_t> bytes;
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
      result.usersLeft.push_back(u.user);
      result.leftNames.push_back(name);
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

    for (const MarkedMail& m : u.mail) {
      if (m.wasMarked) continue;
      if (!mailFile) mailFile = CleanupFile::mailHeaders(env, paths.mailHeaderFile);
      if (!mailFile->read(m.record, &bytes)) {
        result.left.push_back({u.user, m.record, LeftReason::kMailGone});
        continue;
      }
      if (!holdsMark(bytes)) {
        if (!again) result.left.push_back({u.user, m.record, LeftReason::kMailUnmarked});
        continue;
      }
      bool shared = false;
      for (const int16_t party : mailHeaderUsers(bytes.data()))
        shared = shared || (party != u.user && left.count(party));
      if (shared) {
        result.left.push_back({u.user, m.record, LeftReason::kMailShared});
        continue;
      }
      bytes[mail::kStatus] &= static_cast<uint8_t>(~mail::kDeletedBit);
      mailFile->write(m.record, bytes);
      restored.mail.push_back(m.record);
    }

    for (const EmptiedMessage& m : u.messages) {
      if (!messageFile) messageFile = CleanupFile::shortMessages(env, paths.shortMessageFile);
      if (!messageFile->read(m.record, &bytes)) {
        result.left.push_back({u.user, m.record, LeftReason::kMessageGone});
        continue;
      }
      uint8_t& length = bytes[shortmsg::kTextLength];
      uint8_t* number = &bytes[shortmsg::kUserNumber];
      const bool lengthAsRunLeft = length == 0;
      const bool numberAsRunLeft = decodeInt16(number) == shortmsg::kNoUser;
      const bool asBefore = length == m.oldLength && decodeInt16(number) == m.oldUser;
      if (lengthAsRunLeft && numberAsRunLeft) {
        length = m.oldLength;
        encodeInt16(number, m.oldUser);
        messageFile->write(m.record, bytes);
        restored.messages.push_back(m.record);
        continue;
      }
      if (asBefore && again) continue;
      result.left.push_back({u.user, m.record, LeftReason::kMessageChanged});
      if (!lengthAsRunLeft && !numberAsRunLeft) continue;
      if (lengthAsRunLeft) length = m.oldLength;
      if (numberAsRunLeft) encodeInt16(number, m.oldUser);
      messageFile->write(m.record, bytes);
    }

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
  if (mailFile) mailFile->close();
  if (messageFile) messageFile->close();

  // The index: the entries of every weeded user put back, by this undo or an
  // earlier one (an entry the index holds is not added twice).
  if (target->index) {
    std::vector<int16_t> back;
    for (const RestoredUser& r : result.restored) {
      if (r.weeded) back.push_back(r.user);
    }
    const bool withTrailing = !result.interrupted && !target->index->trailing.empty();
    if (!back.empty() || withTrailing) {
      const IndexRestore index =
          restoreIndexEntries(env, paths.userIndex, *target->index, back, withTrailing);
      for (const uint32_t position : index.putBack) {
        for (const DroppedEntry& e : target->index->entries) {
          if (e.position != position) continue;
          const int16_t owner = decodeInt16(&e.bytes[userindex::kUserNumber]);
          for (RestoredUser& r : result.restored) {
            if (r.user == owner) r.index.push_back(position);
          }
        }
      }
    }
  }

  // The count, when the run lowered it: the count before the run shows it
  // never got there.
  if (target->count && !toCount.empty()) {
    const CountChange& c = *target->count;
    const bool lowered = !(config.userCount == c.before && c.before != c.after);
    if (lowered) {
      std::unique_ptr<File> file = raiseUserCount(
          env, static_cast<int64_t>(toCount.size()), [&](int16_t before, int16_t after) {
            journalFile.append(encodeUndoCount(serial, {{before, after}, toCount}));
            result.countBefore = before;
            result.countAfter = after;
          });
      file->close();
      result.countRaised = true;
    }
  }

  if (!result.interrupted) {
    bool lastRunFailed = false;
    const bool earlierUndo = !target->undoBegun.empty();
    const LastRunOutcome o =
        restoreLastRun(env, lastRunPath, run, earlierUndo, setting.diagnostics, &lastRunFailed);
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
