#include "weeding/run_recovery.h"

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/file_names.h"
#include "bbsfiles/layouts.h"
#include "bbsfiles/left_temporaries.h"
#include "bbsfiles/mail_cleanup.h"
#include "bbsfiles/paths.h"
#include "bbsfiles/system_config.h"
#include "bbsfiles/user_index.h"
#include "bbsfiles/user_set.h"
#include "log/activity_log.h"
#include "weeding/cut_run_log.h"
#include "weeding/run_journal.h"
#include "weeding/run_prerequisites.h"
#include "weeding/undo_last_run.h"
#include "weeding/undo_mail.h"
#include "weeding/user_facts.h"
#include "weeding/weeding_pass.h"

namespace harrowix {

namespace {

// The two files of mail, opened when a user first needs one.
class MailFiles {
 public:
  explicit MailFiles(RunContext& ctx) : ctx_(ctx) {}
  CleanupFile& mail() {
    if (!mail_) mail_ = CleanupFile::mailHeaders(ctx_.env, ctx_.paths.mailHeaderFile);
    return *mail_;
  }
  CleanupFile& messages() {
    if (!messages_) messages_ = CleanupFile::shortMessages(ctx_.env, ctx_.paths.shortMessageFile);
    return *messages_;
  }
  void close() {
    if (mail_) mail_->close();
    if (messages_) messages_->close();
  }

 private:
  RunContext& ctx_;
  std::optional<CleanupFile> mail_, messages_;
};

// The records of a user's change still to be made, and whether any of the
// change is on the board already.
struct Remaining {
  std::vector<std::pair<uint32_t, std::vector<uint8_t>>> mail, messages;
  bool anyMade = false;
};

// The mail headers the run meant to mark: made where the header still names
// the user and is marked, still to make where it is not.
void remainingMail(CleanupFile& file, const UserChange& u, Remaining& r) {
  std::vector<uint8_t> header;
  for (const MarkedMail& m : u.mail) {
    if (m.wasMarked || !file.read(m.record, &header) || !file.usersOf(header).contains(u.user))
      continue;
    if (file.isWeeded(header))
      r.anyMade = true;
    else
      r.mail.emplace_back(m.record, header);
  }
}

// The short messages the run meant to empty, each judged by the undo's
// rule of a message that is the run's own (each field holds the run's before
// or after value). Emptied whole, it is made; otherwise it is still to make,
// and a message with one field changed shows the change begun (a cut fell
// between its two writes).
void remainingMessages(CleanupFile& file, const UserChange& u, Remaining& r) {
  std::vector<uint8_t> message;
  for (const EmptiedMessage& m : u.messages) {
    const RecordVerdict verdict =
        judgeMessage(m, file.read(m.record, &message) ? &message : nullptr);
    if (verdict.left) continue;
    if (file.isWeeded(message)) {
      r.anyMade = true;
      continue;
    }
    if (verdict.write) r.anyMade = true;
    r.messages.emplace_back(m.record, message);
  }
}

Remaining remainingOf(const UserChange& u, MailFiles& files) {
  Remaining r;
  if (!u.mail.empty()) remainingMail(files.mail(), u, r);
  if (!u.messages.empty()) remainingMessages(files.messages(), u, r);
  return r;
}

// One user of the run cut short, as the board holds it now.
struct CutUser {
  const UserChange* change = nullptr;
  std::vector<uint8_t> record;
  RecordState state = RecordState::kGone;
  FinishStep step = FinishStep::kNone;
};

bool holdsRunBits(const UserChange& u, const CutUser& c) {
  if (c.state == RecordState::kGone || (u.guardBitsSet | u.statusBitsSet) == 0) return false;
  return (c.record[user::kGuardFlags] & u.guardBitsSet) == u.guardBitsSet &&
         (c.record[user::kStatusFlags] & u.statusBitsSet) == u.statusBitsSet;
}

// Each user's record and step, by the run's order and the bytes.
std::vector<CutUser> judgeUsers(const JournalRun& run, RecordFile& users, MailFiles& files) {
  RunUsersNow now = readRunUsers(run, users);
  std::vector<CutUser> cut(run.users.size());
  for (size_t i = 0; i < cut.size(); ++i) {
    CutUser& c = cut[i];
    c.change = &run.users[i];
    c.record = std::move(now.records[i]);
    c.state = now.states[i];
    const UserProgress progress = now.order.users[i];
    if (c.change->changesNothing() || progress == UserProgress::kUntouched) continue;
    const bool judged = progress == UserProgress::kInProgress || progress == UserProgress::kByBytes;
    const bool anyMade =
        judged && c.state != RecordState::kGone && remainingOf(*c.change, files).anyMade;
    c.step = finishStepOf(progress, c.state, anyMade, holdsRunBits(*c.change, c));
  }
  return cut;
}

// What the finishing carries from user to user.
struct Finishing {
  RunContext& ctx;
  const JournalRun& run;
  RecordFile& users;
  MailFiles& files;
  UndoMailFiles& redoFiles;  // for done users: a file missing now is skipped
  MailCleanup& cleanup;
  CutRunLog& log;
  std::set<int16_t> staysMarked;  // the run's weeded users: their mail stays marked
};

// Adds the records found afresh that the run had not journalled.
void addFoundAfresh(UserChange& change, const std::vector<FoundRecord>& mail,
                    const std::vector<FoundRecord>& messages, std::vector<FoundRecord>& newMail,
                    std::vector<FoundRecord>& newMessages) {
  std::set<uint32_t> known;
  for (const MarkedMail& m : change.mail)
    known.insert(m.record);
  for (const FoundRecord& r : mail) {
    if (!known.count(r.index)) newMail.push_back(r);
  }
  known.clear();
  for (const EmptiedMessage& m : change.messages)
    known.insert(m.record);
  for (const FoundRecord& r : messages) {
    if (!known.count(r.index)) newMessages.push_back(r);
  }
  addFoundRecords(change, newMail, newMessages);
}

// The WAXED entry of a weeded user, where the cut run's log lacks it.
void logUnlessThere(Finishing& f, const CutUser& c) {
  if (!c.change->weeded()) return;
  const UserFacts facts = readUserFacts(c.record, f.run.header.dayNumber);
  f.log.logWeededUser(facts.name, c.change->user, facts.inactivityDays);
}

// A user made whole: all the pass does for it, its mail and short messages
// found afresh (mail that came since, a message a stop never reached), what
// is new journalled beside what the run journalled, so that an undo puts
// back both.
void finishWhole(Finishing& f, CutUser& c) {
  const UserChange& u = *c.change;
  UserChange change = u;
  std::vector<FoundRecord> newMail, newMessages;
  if (u.weeded()) {
    const std::vector<FoundRecord> mail = f.cleanup.findUserMail(u.user);
    const std::vector<FoundRecord> messages = f.cleanup.findUserShortMessages(u.user);
    addFoundAfresh(change, mail, messages, newMail, newMessages);
  }
  const bool more = !newMail.empty() || !newMessages.empty();
  if (more || !u.begun || u.done) journalUserStart(f.ctx, more ? &change : nullptr, u.user);
  const Remaining r = remainingOf(u, f.files);
  for (const auto& [index, bytes] : r.mail)
    f.files.mail().writeWeeded(index, bytes);
  for (const auto& [index, bytes] : r.messages)
    f.files.messages().writeWeeded(index, bytes);
  if (!newMail.empty()) f.cleanup.storeUserMail(newMail);
  if (!newMessages.empty()) f.cleanup.storeUserShortMessages(newMessages);
  logUnlessThere(f, c);
  if (c.state == RecordState::kAsBefore) {
    c.record[user::kGuardFlags] |= u.guardBitsSet;
    c.record[user::kStatusFlags] |= u.statusBitsSet;
    saveUserRecord(f.users, u.user, c.record);
    c.state = RecordState::kAsRunLeft;
  }
  journalUserDone(f.ctx, u.user);
}

// A user the run marked done, its record as the run left it: its mail
// marks and emptied messages that a power failure lost are made again (the
// journal's record covers them still), and its log entry where the log
// lacks it.
void redoDone(Finishing& f, const CutUser& c) {
  const UserChange& u = *c.change;
  if (c.state != RecordState::kAsRunLeft) return;
  Remaining r;
  CleanupFile* mail = u.mail.empty() ? nullptr : f.redoFiles.mail();
  CleanupFile* messages = u.messages.empty() ? nullptr : f.redoFiles.messages();
  if (mail) remainingMail(*mail, u, r);
  if (messages) remainingMessages(*messages, u, r);
  for (const auto& [index, bytes] : r.mail)
    mail->writeWeeded(index, bytes);
  for (const auto& [index, bytes] : r.messages)
    messages->writeWeeded(index, bytes);
  logUnlessThere(f, c);
}

// The records of a user taken back that stay as they are: the BBS changed
// them since, and what the run did to them cannot be told.
size_t putBackRecords(Finishing& f, const UserChange& u) {
  size_t stay = 0;
  std::vector<uint8_t> bytes;
  for (const MarkedMail& m : u.mail) {
    if (m.wasMarked) continue;
    CleanupFile& file = f.files.mail();
    const RecordVerdict v =
        judgeMail(file.read(m.record, &bytes) ? &bytes : nullptr, u.user, f.staysMarked);
    if (v.write) file.write(m.record, *v.write);
    if (v.left && *v.left != LeftReason::kMailShared) ++stay;
  }
  for (const EmptiedMessage& m : u.messages) {
    CleanupFile& file = f.files.messages();
    const RecordVerdict v = judgeMessage(m, file.read(m.record, &bytes) ? &bytes : nullptr);
    if (v.write) file.write(m.record, *v.write);
    if (v.left) ++stay;
  }
  return stay;
}

// A user the run was weeding who is no candidate now (the user called in
// since): what the run changed goes back where the bytes still hold the
// run's values, and the journal's last record of the user changes nothing.
void takeBack(Finishing& f, const CutUser& c) {
  const UserChange& u = *c.change;
  if (!u.begun) journalUserStart(f.ctx, nullptr, u.user);
  const size_t stay = putBackRecords(f, u);
  UserChange nothing;
  nothing.user = u.user;
  nothing.digestBefore = nothing.digestAfter = userRecordDigest(c.record);
  f.ctx.journal->append(encodeUserChange(nothing));
  journalUserDone(f.ctx, u.user);
  const std::string name = copyLengthPrefixed(c.record, user::kName);
  f.log.logWeedingTakenBack(name, u.user);
  std::string line = name + " #" + std::to_string(u.user) + " changed since the run of " +
                     f.run.header.dateText +
                     " was cut short while weeding the user: its weeding is taken back";
  if (stay > 0)
    line += "; " + std::to_string(stay) +
            " of its records changed since and stay as they are, as the run may have left them";
  f.ctx.diagnostics.report(line);
}

void reportLeft(Finishing& f, const CutUser& c) {
  const UserChange& u = *c.change;
  const std::string who = "#" + std::to_string(u.user) + " of the run of " + f.run.header.dateText;
  f.ctx.diagnostics.report(
      c.state == RecordState::kGone
          ? "user " + who + ": users.dat no longer holds its record whole: it is left as it is"
          : "user " + who +
                ": its record changed since the run was cut short while changing it, and still "
                "holds what the run sets: it is left as it is");
}

}  // namespace

FinishStep finishStepOf(UserProgress progress, RecordState state, bool anyMade, bool holdsRunBits) {
  switch (progress) {
    case UserProgress::kUntouched:
      return FinishStep::kNone;
    case UserProgress::kDone:
      return state == RecordState::kAsBefore ? FinishStep::kWhole : FinishStep::kCount;
    case UserProgress::kInProgress:
    case UserProgress::kByBytes:
      break;
  }
  const bool begun = anyMade || state == RecordState::kAsRunLeft;
  if (!begun) return FinishStep::kNone;
  switch (state) {
    case RecordState::kAsBefore:
    case RecordState::kAsRunLeft:
      return FinishStep::kWhole;
    case RecordState::kChanged:
      return holdsRunBits ? FinishStep::kLeave : FinishStep::kTakeBack;
    case RecordState::kGone:
      return FinishStep::kLeave;
  }
  return FinishStep::kLeave;
}

CountStep countStepOf(const JournalRun& run, size_t weeded, int16_t countNow) {
  if (!run.count) return weeded > 0 ? CountStep::kLower : CountStep::kInLine;
  if (run.countWritten) return CountStep::kInLine;
  if (countNow == run.count->after) return CountStep::kNoteWritten;
  if (countNow == run.count->before) return CountStep::kLower;
  return CountStep::kLeave;
}

const JournalRun* runToFinish(const Journal& journal) {
  if (journal.runs.empty()) return nullptr;
  const JournalRun& last = journal.runs.back();
  if (last.ended || last.undone || !last.undoBegun.empty() || !last.undoCounts.empty())
    return nullptr;
  return &last;
}

namespace {

// The weeded users of the run after its users' steps: those counted, and
// those whose index entries go (their records as the run left them). A
// weeded user whose record changed since may have given its slot to a new
// user, whose entries are the index's too: its entries stay, and that is said.
struct RunWeeded {
  WeededList counted, dropped;
  bool indexLeft = false;
};

RunWeeded weededOf(RunContext& ctx, const JournalRun& run, const std::vector<CutUser>& cut) {
  RunWeeded w;
  for (const CutUser& c : cut) {
    if (!c.change->weeded() || (c.step != FinishStep::kCount && c.step != FinishStep::kWhole))
      continue;
    w.counted.push_back(c.change->user);
    if (c.step == FinishStep::kWhole || c.state == RecordState::kAsRunLeft) {
      w.dropped.push_back(c.change->user);
    } else if (userIndexNamesAny(ctx.env, ctx.paths.userIndex, {c.change->user})) {
      ctx.diagnostics.report(ctx.paths.userIndex + ": the entries of user #" +
                             std::to_string(c.change->user) + " stay as they are: the record " +
                             "changed since the run of " + run.header.dateText +
                             " weeded the user, and an entry may be a new user's");
      w.indexLeft = true;
    }
  }
  return w;
}

void finishCount(RunContext& ctx, const JournalRun& run, CountStep step, size_t weeded,
                 int16_t countNow, FinishedRun& finished) {
  switch (step) {
    case CountStep::kInLine:
      return;
    case CountStep::kNoteWritten:
      journalCountWritten(ctx);
      return;
    case CountStep::kLeave:
      ctx.diagnostics.report(std::string(kConfigFileName) + ": the user count " +
                             std::to_string(countNow) + " stays as it is: it holds neither the " +
                             std::to_string(run.count->before) + " the run of " +
                             run.header.dateText + " found nor the " +
                             std::to_string(run.count->after) + " it meant to write");
      finished.leftSomething = true;
      return;
    case CountStep::kLower:
      break;
  }
  std::unique_ptr<File> config = lowerUserCount(
      ctx.env, static_cast<int64_t>(weeded),
      [&ctx](int16_t before, int16_t after) { journalUserCount(ctx, before, after); });
  journalCountWritten(ctx);
  if (config) config->close();
  finished.countChanged = true;
}

bool changesBoard(const std::vector<CutUser>& cut) {
  for (const CutUser& c : cut) {
    if (c.step == FinishStep::kWhole || c.step == FinishStep::kTakeBack) return true;
  }
  return false;
}

// The users' steps, in the run's order.
void finishUsers(Finishing& f, std::vector<CutUser>& cut, FinishedRun& finished) {
  for (const CutUser& c : cut) {
    const bool weeded = c.step == FinishStep::kWhole || c.step == FinishStep::kCount;
    if (weeded && c.change->weeded()) f.staysMarked.insert(c.change->user);
    if (c.step == FinishStep::kCount && c.change->weeded()) ++f.ctx.finishing.usersWeeded;
  }
  for (CutUser& c : cut) {
    switch (c.step) {
      case FinishStep::kWhole:
        finishWhole(f, c);
        if (c.change->weeded()) ++f.ctx.finishing.usersWeeded;
        break;
      case FinishStep::kTakeBack:
        takeBack(f, c);
        ++finished.usersTakenBack;
        break;
      case FinishStep::kLeave:
        reportLeft(f, c);
        finished.leftSomething = true;
        break;
      case FinishStep::kCount:
        redoDone(f, c);
        break;
      case FinishStep::kNone:
        break;
    }
  }
}

UserSet usersToFind(const std::vector<CutUser>& cut) {
  UserSet set;
  for (const CutUser& c : cut) {
    if (c.step == FinishStep::kWhole) set.add(c.change->user);
  }
  return set;
}

}  // namespace

FinishedRun finishCutShortRun(RunContext& ctx, RecordFile& users, int16_t countNow) {
  FinishedRun finished;
  if (!ctx.journal) return finished;
  const Journal journal = readJournal(ctx.env, ctx.paths.undoJournal);
  const JournalRun* found = runToFinish(journal);
  if (!found) return finished;
  const JournalRun& run = *found;
  if (!lastRunFileShowsRun(ctx.env, resolvePath(ctx.env, ctx.paths.lastRunFile), run.header)) {
    ctx.diagnostics.report(ctx.paths.lastRunFile + " holds a day no run of the journal wrote: " +
                           "runs are missing from the journal, and the run of " +
                           run.header.dateText + " cut short is not finished");
    stopReadingJournal(StopOp::kDamaged, resolvePath(ctx.env, ctx.paths.undoJournal), 0);
  }
  finished.finished = true;
  finished.dateText = run.header.dateText;
  ctx.finishing.runDate = run.header.dateText;
  removeLeftTemporaries(ctx.env, ctx.paths, ctx.diagnostics);
  MailFiles files(ctx);
  std::vector<CutUser> cut = judgeUsers(run, users, files);
  RunWeeded weeded = weededOf(ctx, run, cut);
  const bool indexWork =
      !weeded.dropped.empty() && userIndexNamesAny(ctx.env, ctx.paths.userIndex, weeded.dropped);
  const CountStep countStep = countStepOf(run, weeded.counted.size(), countNow);
  if (changesBoard(cut) || indexWork || countStep == CountStep::kLower) checkBeforeFirstChange(ctx);
  // The journal as it is opened for appending (repaired, maybe pruned); its
  // records are on the disk before the changes.
  ctx.journal->open(true, &ctx.diagnostics);
  MailCleanup cleanup(ctx.env, ctx.paths.mailHeaderFile, ctx.paths.shortMessageFile);
  cleanup.keepOnly(usersToFind(cut));
  CutRunLog log(ctx, run.header);
  UndoMailFiles redoFiles(ctx.env, ctx.paths.mailHeaderFile, ctx.paths.shortMessageFile);
  Finishing f{ctx, run, users, files, redoFiles, cleanup, log, {}};
  finishUsers(f, cut, finished);
  files.close();
  redoFiles.close();
  log.close();
  if (indexWork) {
    rebuildUserIndex(
        ctx.env, ctx.paths.userIndex, weeded.dropped,
        [&ctx](const IndexDrops& drops) { journalIndexDrops(ctx, drops); }, &ctx.diagnostics);
    finished.indexChanged = true;
  }
  finishCount(ctx, run, countStep, weeded.counted.size(), countNow, finished);
  finished.usersWeeded = weeded.counted.size();
  finished.leftSomething = finished.leftSomething || weeded.indexLeft;
  if (finished.leftSomething) ctx.leftSomething = true;
  journalRunEnded(ctx);
  ctx.journal->sync();
  return finished;
}

std::string finishedRunText(const FinishedRun& finished) {
  if (finished.usersWeeded == 0 && !finished.indexChanged && !finished.countChanged) return "";
  std::string text = "finished the run of " + finished.dateText +
                     " that was cut short: " + std::to_string(finished.usersWeeded) +
                     (finished.usersWeeded == 1 ? " user weeded" : " users weeded");
  if (finished.indexChanged && finished.countChanged)
    text += ", index and count brought in line";
  else if (finished.indexChanged)
    text += ", index brought in line";
  else if (finished.countChanged)
    text += ", count brought in line";
  return text;
}

}  // namespace harrowix
