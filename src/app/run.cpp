#include "app/run.h"

#include "app/banner.h"
#include "base/fatal_stop.h"
#include "weeding/command_line.h"
#include "weeding/run_context.h"
#include "weeding/run_phases.h"

namespace harrowix {

int runHarrowix(const std::vector<std::string>& args, RunEnvironment& world) {
  Console console(world.output);
  int status = 1;
  try {
    const Today now = today(world.clock);
    showBanner(console);
    RunContext ctx{world.env, console, world.keys, now.dayNumber, now.text, {}, {}};
    ctx.options = parseCommandLine(args, now.text, console);
    runPhases(ctx);
    status = 0;
  } catch (const FatalStop& stop) {
    console.writeStdout(stop.what());
    console.writeStdout("\n");
  } catch (const QuietStop&) {
  }
  console.resetTerminal();
  console.flush();
  return status;
}

}  // namespace harrowix
