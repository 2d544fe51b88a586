#include "weeding/date_guard.h"

#include <optional>
#include <string>
#include <vector>

#include "base/fatal_stop.h"
#include "base/int_text.h"
#include "base/stop_catalogue.h"
#include "bbsfiles/last_run_file.h"
#include "bbsfiles/open_failure.h"
#include "bbsfiles/paths.h"
#include "weeding/run_journal.h"

namespace harrowix {

namespace {

// A failed open: for reading, where a missing file is the first run's; for
// writing, of a file that was just read.
[[noreturn]] void stopOpeningLastRun(Env& env, const std::string& path, StopSide side) {
  stopOpening(env, StopFile::kLastRun, path, env.lastError(), side);
}

constexpr char kContinueQuestion[] = "Continue? [Y/n] ";

// The standard-error line of the warning: why it came, and the ways on.
std::string warningReason(const RunContext& ctx, const std::string& path, int16_t lastRunDay) {
  const int daysAgo = static_cast<int>(ctx.today) - lastRunDay;
  const std::string days = std::to_string(ctx.options.guardDays);
  return "the last run (" + path + ") was " + std::to_string(daysAgo) + " days ago, more than " +
         days + " (/D" + days + "); " +
         (ctx.options.override ? "/Y goes on without asking"
                               : "Y goes on, /Y skips this question") +
         ", /D# sets the days";
}

}  // namespace

void runDateGuard(RunContext& ctx, ActivityLog& log) {
  const std::string path = resolvePath(ctx.env, ctx.paths.lastRunFile);
  int16_t lastRunDay = 0;
  std::vector<uint8_t> contents;
  bool contentsTooLong = false;
  {
    std::unique_ptr<File> file = ctx.env.open(path, OpenMode::kRead);
    if (!file) stopOpeningLastRun(ctx.env, path, StopSide::kReading);
    readLastRunDay(*file, &lastRunDay, ctx.journal ? &contents : nullptr, &contentsTooLong);
    file->close();
  }
  if (dateLooksWrong(lastRunDay, ctx.options.guardDays, ctx.today)) {
    ctx.console.setColour(colour::kLightRed);
    ctx.console.writeFormatted("\a\nPossible problem with System Date!  (Current = %s)\n\r",
                               ctx.todayText.c_str());
    log.logDateProblem(ctx.todayText);
    ctx.console.flush();
    ctx.diagnostics.report(warningReason(ctx, path, lastRunDay));
    if (!ctx.options.override) {
      ctx.console.setColour(colour::kLightGreen);
      ctx.console.write(kContinueQuestion);
      // A signal at the prompt counts as the answer N.
      const Answer answer =
          readAnswerOrStop(ctx.keys, ctx.console, {&ctx.diagnostics, kContinueQuestion});
      if (answer == Answer::kNo || answer == Answer::kInterrupted) {
        ctx.console.setColour(colour::kBlinkingLightRed);
        ctx.console.write("\n\rAborted!\n\r");
        fatalStop({StopFile::kNone, StopOp::kAborted});
      }
      ctx.console.writeStdout("\n\n");
    }
  }
  // The run's first change: the journal's run header goes first.
  journalRunStart(ctx, contents, contentsTooLong);
  const std::string day = std::to_string(ctx.today);
  const std::optional<ReplaceFailure> failed = writeLastRunFile(
      ctx.env, path, std::vector<uint8_t>(day.begin(), day.end()), &ctx.diagnostics);
  if (!failed) return;
  // The new file cannot be made: a stop, as when the file cannot be opened.
  if (failed->kind == StopKind{StopFile::kLastRunTemp, StopOp::kOpen})
    fatalStop(failed->kind, failed->path, failed->error);
  // Otherwise the run goes on with the file as it was; the failure is
  // reported and the run ends with exit status 1.
  ctx.diagnostics.report(stopLine(failed->kind, failed->path, failed->error) +
                         "; the day of this run is not recorded");
  ctx.writeFailed = true;
}

}  // namespace harrowix
