#include "weeding/run_phases.h"

#include <memory>

#include "base/fatal_stop.h"
#include "bbsfiles/link_rule.h"
#include "bbsfiles/system_config.h"
#include "bbsfiles/undo_journal.h"
#include "console/interrupts.h"
#include "log/activity_log.h"
#include "weeding/completion.h"
#include "weeding/date_guard.h"
#include "weeding/run_journal.h"
#include "weeding/run_progress.h"
#include "weeding/run_recovery.h"
#include "weeding/weeding_pass.h"

namespace harrowix {

namespace {

// A signal before the pass stops the run at the next phase boundary.
void stopIfInterrupted() {
  if (interruptRequested()) fatalStop({StopFile::kNone, StopOp::kInterrupted});
}

// Lends the run's journal to the phases for as long as it lives.
class JournalInContext {
 public:
  JournalInContext(RunContext& ctx, JournalFile& journal) : ctx_(ctx) { ctx_.journal = &journal; }
  ~JournalInContext() { ctx_.journal = nullptr; }
  JournalInContext(const JournalInContext&) = delete;
  JournalInContext& operator=(const JournalInContext&) = delete;

 private:
  RunContext& ctx_;
};

// A link the run would not follow stops it before it opens any file to
// write, so it changes nothing: Vellomar.dat's before it is read (no paths
// yet), then every other file's.
void refuseLinksBeforeChange(Env& env, const BoardPaths* paths) {
  try {
    if (paths)
      refuseUnsafeBoardLinks(env, *paths);
    else
      refuseUnsafeConfigLinks(env);
  } catch (const FatalStop& stop) {
    throw StopBeforeChange(stop);
  }
}

// A stop before the run began any user leaves nothing to finish: the
// journal says the run ended, so the next run takes it for no run cut short.
void endRunThatBeganNobody(RunContext& ctx) {
  if (ctx.runStarted && !ctx.usersBegun) journalRunEnded(ctx);
}

// 1. Configuration, log format and paths, with no link on the way to a
// file the run writes that it would not follow.
SystemConfig readConfiguration(RunContext& ctx) {
  ctx.phase = RunPhase::kConfig;
  refuseLinksBeforeChange(ctx.env, nullptr);
  SystemConfig config = readSystemConfig(ctx.env, ctx.options.logName);
  ctx.paths = config.paths;
  if (config.plainLogSwitch && !ctx.options.logGiven) ctx.options.plainLog = true;
  refuseLinksBeforeChange(ctx.env, &ctx.paths);
  return config;
}

// A run cut short before this one is finished first.
void finishRunBefore(RunContext& ctx, RecordFile& users, int16_t userCount) {
  ctx.phase = RunPhase::kFinishing;
  const std::string finished = finishedRunText(finishCutShortRun(ctx, users, userCount));
  if (!finished.empty()) ctx.diagnostics.report(finished);
  ctx.finishing.whole = true;
}

// 4. The system date guard, and 5. the weeding pass: a signal ends it
// between users, and a signal or the end of the input at a question ends it
// at that user. A stop before the pass began any user ends the run in the
// journal.
PassResult guardAndPass(RunContext& ctx, RecordFile& users, ActivityLog& log) {
  try {
    ctx.phase = RunPhase::kDateGuard;
    runDateGuard(ctx, log);
    stopIfInterrupted();
    ctx.phase = RunPhase::kPass;
    PassResult pass = runWeedingPass(ctx, users, log);
    ctx.usersWeeded = pass.weeded.size();
    return pass;
  } catch (const FatalStop&) {
    endRunThatBeganNobody(ctx);
    throw;
  }
}

// 7. Close everything and leave the console light grey.
void closeRun(RunContext& ctx, ActivityLog& log, std::unique_ptr<File>& configFile,
              RecordFile& users) {
  ctx.phase = RunPhase::kClose;
  log.close();
  if (log.writeFailed()) ctx.writeFailed = true;
  if (configFile) configFile->close();
  users.close();
  ctx.console.setColour(colour::kLightGrey);
}

}  // namespace

void runPhases(RunContext& ctx) {
  // A date past the last 16-bit day number wraps negative: the date guard
  // would never warn and every unprotected user would be weeded.
  if (ctx.todayPastLastDay) fatalStop({StopFile::kNone, StopOp::kDateTooLate});

  // 1. Configuration, log format and paths.
  const SystemConfig config = readConfiguration(ctx);
  stopIfInterrupted();

  // 2. The user file, held to the end.
  ctx.phase = RunPhase::kUserFile;
  RecordFile users = openUserFile(ctx.env, ctx.paths.userFile);
  stopIfInterrupted();

  // 3. The activity log, held to the end.
  ctx.phase = RunPhase::kLog;
  ActivityLog log =
      ActivityLog::open(ctx.env, ctx.paths.activityLog, ctx.options.plainLog, &ctx.diagnostics);
  stopIfInterrupted();

  // The undo journal, opened by the first change (finishing the run before,
  // or the date guard) and flushed to disk at the end of the run, also when
  // it stops.
  JournalFile journal(ctx.env, ctx.paths.undoJournal, ctx.written);
  const JournalInContext inContext(ctx, journal);
  finishRunBefore(ctx, users, config.userCount);
  stopIfInterrupted();

  // 4. The date guard and 5. the weeding pass.
  const PassResult pass = guardAndPass(ctx, users, log);

  // 6. Completion: index, user count, summary. It always runs whole, so the
  // index and the count agree with the users weeded; a stop that ended the
  // pass is the pass's.
  ctx.phase = RunPhase::kCompletion;
  std::unique_ptr<File> configFile = completeRun(ctx, pass.weeded, log);
  journalRunEnded(ctx);
  if (pass.endedBy) {
    ctx.phase = RunPhase::kPass;
    throw *pass.endedBy;
  }
  stopIfInterrupted();
  journal.finish();

  // 7. Close everything.
  closeRun(ctx, log, configFile, users);
}

}  // namespace harrowix
