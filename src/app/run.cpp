#include "app/run.h"

#include "app/banner.h"
#include "weeding/command_line.h"
#include "weeding/run_context.h"
#include "weeding/run_phases.h"
#include "weeding/run_progress.h"

namespace harrowix {

const Program kHarrowix{"harrowix", runProgress};

int runHarrowix(const std::vector<std::string>& args, ProgramWorld& world) {
  ProgramShell shell(kHarrowix, world);
  const Today& now = shell.today();
  Console& console = shell.console();
  RunContext ctx{world.env,     console,  world.keys, shell.diagnostics(),
                 now.dayNumber, now.text, {},         {}};
  return shell.run(
      [&] {
        showBanner(console);
        ctx.options = parseCommandLine(args, now.text, console);
        ctx.todayPastLastDay = now.pastLastDay;
        runPhases(ctx);
        return ctx.writeFailed ? kStopped : 0;
      },
      [&] { return ctx.usersWeeded; });
}

}  // namespace harrowix
