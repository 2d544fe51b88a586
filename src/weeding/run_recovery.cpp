#include "weeding/run_recovery.h"

#include <optional>
#include <string>
#include <vector>

#include "bbsfiles/layouts.h"
#include "bbsfiles/left_temporaries.h"
#include "bbsfiles/mail_cleanup.h"
#include "bbsfiles/system_config.h"
#include "bbsfiles/user_index.h"
#include "weeding/run_journal.h"
#include "weeding/run_prerequisites.h"
#include "weeding/undo_count.h"
#include "weeding/undo_mail.h"
#include "weeding/undo_plan.h"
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
void judgeMail(CleanupFile& file, const UserChange& u, Remaining& r) {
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
void judgeMessages(CleanupFile& file, const UserChange& u, Remaining& r) {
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

// The user made whole, when the run began it; true when the run weeded the
// user (its record is as the run left it, with the deleted bit).
bool finishUser(RunContext& ctx, const JournalRun& run, const UserChange& u, RecordFile& users,
                MailFiles& files, ActivityLog& log) {
  std::vector<uint8_t> record;
  const bool whole = readUserRecord(users, u.user, &record);
  const RecordState state = recordStateOf(u, whole ? &record : nullptr);
  if (state != RecordState::kAsBefore && state != RecordState::kAsRunLeft) return false;
  Remaining r;
  if (!u.mail.empty()) judgeMail(files.mail(), u, r);
  if (!u.messages.empty()) judgeMessages(files.messages(), u, r);
  if (!u.done && state == RecordState::kAsBefore && !r.anyMade) return false;  // not begun
  for (const auto& [index, bytes] : r.mail)
    files.mail().writeWeeded(index, bytes);
  for (const auto& [index, bytes] : r.messages)
    files.messages().writeWeeded(index, bytes);
  if (state == RecordState::kAsBefore) {
    record[user::kGuardFlags] |= u.guardBitsSet;
    record[user::kStatusFlags] |= u.statusBitsSet;
    saveUserRecord(users, u.user, record);
  }
  if (!u.done) {
    if (u.weeded()) {
      const UserFacts facts = readUserFacts(record, run.header.dayNumber);
      log.logWeededUser(facts.name, u.user, run.header.dateText, facts.inactivityDays);
    }
    journalUserDone(ctx, u.user);
  }
  return u.weeded();
}

// The index and the count as the run would have left them; true when
// either changed.
bool finishIndexAndCount(RunContext& ctx, const JournalRun& run, const WeededList& weeded,
                         int16_t countNow) {
  bool changed = false;
  if (!weeded.empty() && userIndexNamesAny(ctx.env, ctx.paths.userIndex, weeded)) {
    rebuildUserIndex(
        ctx.env, ctx.paths.userIndex, weeded,
        [&ctx](const IndexDrops& drops) { journalIndexDrops(ctx, drops); }, &ctx.diagnostics);
    changed = true;
  }
  if (runLoweredCount(run, countNow)) {
    if (!run.countWritten) journalCountWritten(ctx);
  } else if (!weeded.empty()) {
    std::unique_ptr<File> config = lowerUserCount(
        ctx.env, static_cast<int64_t>(weeded.size()),
        [&ctx](int16_t before, int16_t after) { journalUserCount(ctx, before, after); });
    journalCountWritten(ctx);
    if (config) config->close();
    changed = true;
  }
  return changed;
}

}  // namespace

const JournalRun* runToFinish(const Journal& journal) {
  if (journal.runs.empty()) return nullptr;
  const JournalRun& last = journal.runs.back();
  if (last.ended || last.undone || !last.undoBegun.empty() || !last.undoCounts.empty())
    return nullptr;
  return &last;
}

FinishedRun finishCutShortRun(RunContext& ctx, RecordFile& users, ActivityLog& log,
                              int16_t countNow) {
  FinishedRun finished;
  if (!ctx.journal || !runToFinish(readJournal(ctx.env, ctx.paths.undoJournal))) return finished;
  checkBeforeFirstChange(ctx);
  // The journal as it is opened for appending (repaired, maybe pruned) is
  // the one finished; its records are on the disk before the changes.
  const JournalRun run = *runToFinish(ctx.journal->open(true, &ctx.diagnostics));
  ctx.journal->sync();
  finished.finished = true;
  finished.dateText = run.header.dateText;
  ctx.finishing.runDate = run.header.dateText;
  removeLeftTemporaries(ctx.env, ctx.paths, ctx.diagnostics);
  MailFiles files(ctx);
  WeededList weeded;
  for (const UserChange& u : run.users) {
    if (finishUser(ctx, run, u, users, files, log)) weeded.push_back(u.user);
    ctx.finishing.usersWeeded = weeded.size();
  }
  files.close();
  finished.usersWeeded = weeded.size();
  finished.indexOrCountChanged = finishIndexAndCount(ctx, run, weeded, countNow);
  journalRunEnded(ctx);
  ctx.journal->sync();
  return finished;
}

std::string finishedRunText(const FinishedRun& finished) {
  return "finished the run of " + finished.dateText +
         " that was cut short: " + std::to_string(finished.usersWeeded) +
         (finished.usersWeeded == 1 ? " user weeded" : " users weeded") +
         ", index and count brought in line";
}

}  // namespace harrowix
