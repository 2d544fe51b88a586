#include "app/run.h"

#include <memory>
#include <optional>

#include "app/banner.h"
#include "app/command_line.h"
#include "app/run_context.h"
#include "bbsfiles/fatal_stop.h"
#include "calendar/date_guard.h"
#include "console/interrupts.h"
#include "log/activity_log.h"
#include "weeding/completion.h"
#include "weeding/weeding_pass.h"

namespace harrowix {

namespace {

constexpr char kInterrupted[] = "\a\nInterrupted!\a";

// A signal before the pass stops the run at the next phase boundary.
void stopIfInterrupted() {
  if (interruptRequested()) fatalStop(kInterrupted);
}

// The phases of a run, in their order. Every file is held by an object that
// closes it when the run ends, on every path.
void runPhases(RunContext& ctx) {
  // 1. Configuration, log format and paths.
  SystemConfig config = readSystemConfig(ctx.env, ctx.options.logName);
  ctx.paths = config.paths;
  if (config.plainLogSwitch && !ctx.options.logGiven) ctx.options.plainLog = true;
  stopIfInterrupted();

  // 2. The user file, held to the end.
  RecordFile users = openUserFile(ctx.env, ctx.paths.userFile);
  stopIfInterrupted();

  // 3. The activity log, held to the end.
  ActivityLog log = ActivityLog::open(ctx.env, ctx.paths.activityLog, ctx.options.plainLog);
  stopIfInterrupted();

  // 4. The system date guard.
  runDateGuard(ctx, log);
  stopIfInterrupted();

  // 5. The weeding pass; a signal ends it between users.
  const PassResult pass = runWeedingPass(ctx, users, log);

  // 6. Completion: index, user count, summary. It always runs whole, so the
  // index and the count agree with the users weeded.
  std::unique_ptr<File> configFile = completeRun(ctx, pass.weeded, log);
  if (pass.interrupted) fatalStop(kInterrupted);
  stopIfInterrupted();

  // 7. Close everything and leave the console light grey.
  log.close();
  if (configFile) configFile->close();
  users.close();
  ctx.console.setColour(colour::kLightGrey);
}

}  // namespace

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
