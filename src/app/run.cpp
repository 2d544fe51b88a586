#include "app/run.h"

#include <memory>

#include "app/banner.h"
#include "app/long_options.h"
#include "bbsfiles/dry_run_env.h"
#include "bbsfiles/written_files.h"
#include "weeding/board_account.h"
#include "weeding/command_line.h"
#include "weeding/run_context.h"
#include "weeding/run_phases.h"
#include "weeding/run_progress.h"
#include "weeding/usage.h"

namespace harrowix {

const Program kHarrowix{"harrowix", runProgress};

int runHarrowix(const std::vector<std::string>& args, ProgramWorld& world) {
  ProgramShell shell(kHarrowix, world);
  const LongOptions own = splitLongOptions(args);
  if (own.help) return shell.help((usageText() + kLongOptionsHelp).c_str());
  if (own.version) return shell.version();
  if (!own.unknown.empty())
    return shell.refuseOnStdout("unknown option " + own.unknown, usageText());
  if (!own.badValue.empty()) return shell.refuse(own.badValue);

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
        ctx.options = parseCommandLine(own.runArgs, now.text, console, shell.diagnostics());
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

}  // namespace harrowix
