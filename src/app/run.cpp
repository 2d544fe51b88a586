#include "app/run.h"

#include <memory>

#include "app/banner.h"
#include "app/long_options.h"
#include "bbsfiles/dry_run_env.h"
#include "bbsfiles/written_files.h"
#include "console/held_output.h"
#include "weeding/board_account.h"
#include "weeding/command_line.h"
#include "weeding/run_context.h"
#include "weeding/run_phases.h"
#include "weeding/run_progress.h"
#include "weeding/typo_question.h"
#include "weeding/usage.h"

namespace harrowix {

const Program kHarrowix{"harrowix", runProgress};

namespace {

// The run itself, from the banner to the exit status.
int weed(const LongOptions& own, ProgramWorld& world) {
  ProgramShell shell(kHarrowix, world);
  // The dry run is the run itself on a seam that keeps every write in
  // memory, so its output and exit status are the run's.
  std::unique_ptr<DryRunEnv> dry;
  if (own.dryRun) {
    dry = std::make_unique<DryRunEnv>(world.env);
    shell.diagnostics().report("dry run: nothing is changed");
  }
  // The files the run writes, flushed before the journal says it wrote them.
  WrittenFiles written(dry ? *dry : world.env);
  const Today& now = shell.today();
  Console& console = shell.console();
  RunContext ctx{written,       console,  world.keys, shell.diagnostics(),
                 now.dayNumber, now.text, {},         {}};
  ctx.written = &written;
  return shell.run(
      [&] {
        showBanner(console);
        CommandLineNotes doubts;
        ctx.options =
            parseCommandLine(own.runArgs, now.text, console, shell.diagnostics(), &doubts);
        // At a terminal (keys and screen) a likely typo is asked about; a
        // script or cron keeps the run's rule and the notes.
        if (!doubts.empty() && world.keys.isTerminal() && world.output.isTerminal() &&
            !goOnDespiteDoubts(doubts, world.keys, console, shell.diagnostics()))
          return kStopped;
        ctx.options.maxWeed = own.maxWeed;
        ctx.todayPastLastDay = now.pastLastDay;
        // Nothing of the board is opened before the account is taken; a dry
        // run gives no file away.
        workAsBoardAccount(world.env, world.credentials, shell.diagnostics(),
                           {own.asRoot, !own.dryRun, ctx.options.logName});
        runPhases(ctx);
        if (ctx.writeFailed) return kStopped;
        return ctx.leftSomething ? kLeftSomething : 0;
      },
      [&](StopOp op) { return runProgress(op, ctx); });
}

// The run with its standard output held back: dropped after a complete
// run, let through from a question on and after anything else.
int weedQuietly(const LongOptions& own, ProgramWorld& world) {
  HeldOutput held(world.output);
  ReleasingKeys keys(world.keys, held);
  ProgramWorld quiet{world.env,     world.clock,      held, keys, world.errors,
                     world.noColor, world.credentials};
  const int status = weed(own, quiet);
  if (status == 0 || status == kLeftSomething) {
    held.drop();
  } else {
    held.release();
  }
  return status;
}

}  // namespace

int runHarrowix(const std::vector<std::string>& args, ProgramWorld& world) {
  const LongOptions own = splitLongOptions(args);
  if (!own.readings.empty()) {
    ProgramShell shell(kHarrowix, world);
    for (const std::string& reading : own.readings)
      shell.diagnostics().report(reading);
  }
  if (own.help || own.version || !own.unknown.empty()) {
    ProgramShell shell(kHarrowix, world);
    const std::string usage = usageText() + kLongOptionsHelp;
    if (own.help) return shell.help(usage.c_str());
    if (own.version) return shell.version();
    return shell.refuse("unknown option " + own.unknown, usage.c_str());
  }
  if (!own.badValue.empty()) return ProgramShell(kHarrowix, world).refuse(own.badValue);
  return own.quiet ? weedQuietly(own, world) : weed(own, world);
}

}  // namespace harrowix
