/*
 * Finishes the last run in the journal when it has no end record and no undo has touched it. Each
 * user is first judged from the journal's order and the board's bytes, which settles the user's
 * step, the index entries to drop and what to do about the count. Only then do the changes follow:
 * the users' steps, the index, the count and last the end record. A stop on the way leaves the run
 * without its end, so the next run finds it again and judges it afresh. The list of judged users
 * points into the journal read at the start, which must outlive it.
 */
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
#include "weeding/finish_user.h"
#include "weeding/run_journal.h"
#include "weeding/run_prerequisites.h"
#include "weeding/undo_last_run.h"
#include "weeding/undo_mail.h"
#include "weeding/user_facts.h"
#include "weeding/weeding_pass.h"

namespace harrowix {

namespace {

// Each user's record and step, by the run's order and the bytes.
std::vector<CutUser> judgeUsers(const JournalRun& run, RecordFile& users, CutMailFiles& files) {
  RunUsersNow now = readRunUsers(run, users);
  std::vector<CutUser> cut(run.users.size());
  for (size_t i = 0; i < cut.size(); ++i) {
    CutUser& c = cut[i];
    // Points into the run's own list, so the run must stay in place for as long as the result is
    // used.
    c.change = &run.users[i];
    c.record = std::move(now.records[i]);
    c.state = now.states[i];
    const UserProgress progress = now.order.users[i];
    // Such a user keeps the step it was constructed with, and the mail files are not consulted for
    // it.
    if (c.change->changesNothing() || progress == UserProgress::kUntouched) continue;
    const bool judged = progress == UserProgress::kInProgress || progress == UserProgress::kByBytes;
    // The board is searched only where the order leaves the matter open and the record still
    // exists; otherwise anyMade is false.
    const bool anyMade =
        judged && c.state != RecordState::kGone && anyChangeOnBoard(*c.change, files);
    c.step = finishStepOf(progress, c.state, anyMade, holdsRunBits(*c.change, c));
  }
  return cut;
}

}  // namespace

// Say the run journalled 250 before and 247 after. A count of 247 now means the write was made and
// only its note is lacking, 250 means it is still to be lowered, and 249 fits neither and is left
// alone. With no count journalled, a single weeded user is enough to call for lowering.
CountStep countStepOf(const JournalRun& run, size_t weeded, int16_t countNow) {
  if (!run.count) return weeded > 0 ? CountStep::kLower : CountStep::kInLine;
  if (run.countWritten) return CountStep::kInLine;
  if (countNow == run.count->after) return CountStep::kNoteWritten;
  if (countNow == run.count->before) return CountStep::kLower;
  return CountStep::kLeave;
}

// Looks at the last run only. The pointer is into `journal` and is valid no longer than it.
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
  // Each user in `dropped` is also in `counted`, but not the other way round.
  WeededList counted, dropped;
  bool indexLeft = false;
};

RunWeeded weededOf(RunContext& ctx, const JournalRun& run, const std::vector<CutUser>& cut) {
  RunWeeded w;
  for (const CutUser& c : cut) {
    if (!c.change->weeded() || (c.step != FinishStep::kCount && c.step != FinishStep::kWhole))
      continue;
    w.counted.push_back(c.change->user);
    // A user to be finished whole is listed before that step has run, since its record will be as
    // the run leaves it by the time the index is rebuilt. For a changed record nothing is reported
    // when the index has no entry of the user.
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
  // The callback gets the old and new count, and journalUserCount syncs them to the journal. The
  // note that the count was written may follow only once this call has returned.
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
  // The whole set is filled before the first step, so that a step also finds the weeded users that
  // come after its own.
  for (const CutUser& c : cut) {
    const bool weeded = c.step == FinishStep::kWhole || c.step == FinishStep::kCount;
    if (weeded && c.change->weeded()) f.staysMarked.insert(c.change->user);
    // These were weeded before the cut, so they count at once, while a user finished here counts
    // only after its step. With two of the former, a stop in the second finishWhole reports three.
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

// Taken-back users are left out, so the cleanup is limited to users whose weeding is still to be
// completed.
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
  // This copy is read apart from the one opened for appending below, so `run` stays valid when
  // that one is repaired or pruned.
  const Journal journal = readJournal(ctx.env, ctx.paths.undoJournal);
  const JournalRun* found = runToFinish(journal);
  if (!found) return finished;
  const JournalRun& run = *found;
  // Must come before any change: if the last-run file does not fit the journal, the last run
  // listed may not be the last one made, and finishing it could undo the sense of later ones.
  if (!lastRunFileShowsRun(ctx.env, resolvePath(ctx.env, ctx.paths.lastRunFile), run.header)) {
    ctx.diagnostics.report(ctx.paths.lastRunFile + " holds a day no run of the journal wrote: " +
                           "runs are missing from the journal, and the run of " +
                           run.header.dateText + " cut short is not finished");
    stopReadingJournal(StopOp::kDamaged, resolvePath(ctx.env, ctx.paths.undoJournal), 0);
  }
  finished.finished = true;
  finished.dateText = run.header.dateText;
  // From here on a stop's message speaks of the run being finished, because runProgress goes by
  // this date being set.
  ctx.finishing.runDate = run.header.dateText;
  removeLeftTemporaries(ctx.env, ctx.paths, ctx.diagnostics);
  CutMailFiles files(ctx);
  std::vector<CutUser> cut = judgeUsers(run, users, files);
  // Needs the states as judged, before the steps below change the records.
  RunWeeded weeded = weededOf(ctx, run, cut);
  // When the cut came after the new index was in place, no entry of these users is left and the
  // rebuild is skipped.
  const bool indexWork =
      !weeded.dropped.empty() && userIndexNamesAny(ctx.env, ctx.paths.userIndex, weeded.dropped);
  const CountStep countStep = countStepOf(run, weeded.counted.size(), countNow);
  // The last point at which a stop can still come before the users, index or count are changed. It
  // is skipped when none of these calls for it, and the check is then left to the pass.
  if (changesBoard(cut) || indexWork || countStep == CountStep::kLower) checkBeforeFirstChange(ctx);
  // The journal as it is opened for appending (repaired, maybe pruned); its
  // records are on the disk before the changes.
  ctx.journal->open(true, &ctx.diagnostics);
  MailCleanup cleanup(ctx.env, ctx.paths.mailHeaderFile, ctx.paths.shortMessageFile);
  cleanup.keepOnly(usersToFind(cut));
  CutRunLog log(ctx, run.header);
  Finishing f{ctx, run, users, files, cleanup, log, {}};
  finishUsers(f, cut, finished);
  files.close();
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
  // journalRunEnded does not sync by itself. Once the end is on the disk, runToFinish passes over
  // this run.
  ctx.journal->sync();
  return finished;
}

std::string finishedRunText(const FinishedRun& finished) {
  // Users merely taken back or left as they are give no text, and the caller then reports nothing.
  // Two users weeded with both files changed give "2 users weeded, index and count brought in
  // line" after the date.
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
