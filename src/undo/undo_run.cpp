#include "undo/undo_run.h"

#include "base/fatal_stop.h"
#include "bbsfiles/dry_run_env.h"
#include "bbsfiles/system_config.h"
#include "bbsfiles/undo_journal.h"
#include "console/console.h"
#include "console/diagnostics.h"
#include "console/interrupts.h"
#include "undo/undo_command_line.h"
#include "undo/undo_text.h"
#include "weeding/run_phases.h"
#include "weeding/stop_diagnostic.h"
#include "weeding/undo_restore.h"
#include "weeding/weeding_pass.h"

namespace harrowix {

namespace {

constexpr char kProgramName[] = "harrowix-undo";
constexpr char kQuestion[] = "Undo this run? [y/N] ";

// The answer to the question; N is the default, and the end of the input or
// a signal counts as N.
bool answeredYes(KeySource& keys, Console& console) {
  console.setColour(colour::kLightGreen);
  console.write(kQuestion);
  console.setColour(colour::kLightGrey);
  const Answer answer = readAnswer(keys, console);
  console.writeStdout("\n");
  return answer == Answer::kYes;
}

int undo(const UndoOptions& options, UndoEnvironment& world, Console& console,
         Diagnostics& diagnostics, const Today& now, size_t* restored) {
  const SystemConfig config = readSystemConfig(world.env, kDefaultLogName);
  if (options.list) {
    const Journal journal = readJournal(world.env, config.paths.undoJournal);
    showRunList(journal, config.paths.undoJournal, console);
    return kUndoneWhole;
  }
  // The lock of a run, held from before the preview to the end.
  RecordFile users = openUserFile(world.env, config.paths.userFile);

  // The preview is the undo itself on a seam that keeps every write in memory.
  DryRunEnv dry(world.env);
  RecordFile dryUsers = openUserFile(dry, config.paths.userFile);
  NullOutput nowhere;
  Diagnostics quiet(nowhere, kProgramName);
  UndoSetting previewSetting{dry, quiet, now.dayNumber, now.text};
  const UndoResult preview = undoLatestRun(previewSetting, dryUsers);
  dryUsers.close();
  if (preview.nothingToUndo) {
    console.write("Nothing left to undo.\n");
    return kNotUndone;
  }
  showUndoPreview(preview, console);
  if (options.dryRun) {
    console.write("Dry run: nothing was changed.\n");
    return kUndoneWhole;
  }
  if (!options.yes && !answeredYes(world.keys, console)) {
    console.write("Nothing was undone.\n");
    return kNotUndone;
  }
  UndoSetting setting{world.env, diagnostics, now.dayNumber, now.text};
  const UndoResult outcome = undoLatestRun(setting, users);
  users.close();
  *restored = outcome.restored.size();
  showUndoOutcome(outcome, preview, console);
  if (outcome.interrupted) fatalStop({StopFile::kNone, StopOp::kInterrupted});
  if (outcome.writeFailed) return kNotUndone;
  return outcome.whole() ? kUndoneWhole : kUndoneInPart;
}

}  // namespace

int runUndo(const std::vector<std::string>& args, UndoEnvironment& world) {
  Diagnostics diagnostics(world.errors, kProgramName);
  std::string error;
  const std::optional<UndoOptions> options = parseUndoCommandLine(args, &error);
  if (!options) {
    world.errors.write(std::string(kProgramName) + ": " + error + "\n\n" + kUndoUsage);
    world.errors.flush();
    return kNotUndone;
  }
  if (options->help) {
    world.output.write(kUndoUsage);
    world.output.flush();
    return kUndoneWhole;
  }
  Console console(world.output, !world.noColor);
  const Today now = today(world.clock);
  int status = kNotUndone;
  size_t restored = 0;
  std::string diagnostic;
  try {
    status = undo(*options, world, console, diagnostics, now, &restored);
  } catch (const FatalStop& stop) {
    console.writeStdout(stop.what());
    console.writeStdout("\n");
    if (stop.kind().op == StopOp::kInterrupted) {
      diagnostic = std::string("interrupted by ") + signalName(interruptSignal()) + " after " +
                   std::to_string(restored) + (restored == 1 ? " user" : " users") +
                   " restored; the index and the user count agree with them; run "
                   "harrowix-undo again to finish";
    } else {
      diagnostic = describeStop(stop, 0);
    }
    status = kNotUndone;
  }
  console.resetTerminal();
  console.flush();
  if (!diagnostic.empty()) diagnostics.report(diagnostic);
  return status;
}

}  // namespace harrowix
