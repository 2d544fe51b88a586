#include "app/run.h"

#include "app/banner.h"
#include "base/fatal_stop.h"
#include "weeding/command_line.h"
#include "weeding/run_context.h"
#include "weeding/run_phases.h"
#include "weeding/stop_diagnostic.h"

namespace harrowix {
namespace {
constexpr char kProgramName[] = "harrowix";
}  // namespace

int runHarrowix(const std::vector<std::string>& args, RunEnvironment& world) {
  NullOutput noErrors;
  Diagnostics diagnostics(world.errors ? *world.errors : noErrors, kProgramName);
  Console console(world.output, !world.noColor);
  const Today now = today(world.clock);
  RunContext ctx{world.env, console, world.keys, diagnostics, now.dayNumber, now.text, {}, {}};
  int status = 1;
  std::string diagnostic;
  try {
    showBanner(console);
    ctx.options = parseCommandLine(args, now.text, console);
    ctx.todayPastLastDay = now.pastLastDay;
    runPhases(ctx);
    status = ctx.writeFailed ? 1 : 0;
  } catch (const FatalStop& stop) {
    if (*stop.what() != '\0') {
      console.writeStdout(stop.what());
      console.writeStdout("\n");
    }
    diagnostic = describeStop(stop, ctx.usersWeeded);
  }
  console.resetTerminal();
  console.flush();
  // After standard output, so on a shared terminal the line follows the
  // stop's message in the terminal's own colours.
  if (!diagnostic.empty()) diagnostics.report(diagnostic);
  return status;
}

}  // namespace harrowix
