#include "undo/undo_run.h"

#include "base/fatal_stop.h"
#include "bbsfiles/dry_run_env.h"
#include "bbsfiles/system_config.h"
#include "bbsfiles/undo_journal.h"
#include "console/console.h"
#include "console/diagnostics.h"
#include "undo/undo_command_line.h"
#include "undo/undo_text.h"
#include "weeding/run_progress.h"
#include "weeding/undo_restore.h"
#include "weeding/weeding_pass.h"

namespace harrowix {

namespace {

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

// What the undo had done when it stopped: after a signal, how many users it
// put back and that a second undo finishes; otherwise what the run says.
std::string undoProgress(StopOp op, size_t restored) {
  if (op != StopOp::kInterrupted) return runProgress(op, 0);
  return " after " + std::to_string(restored) + (restored == 1 ? " user" : " users") +
         " restored; the index and the user count agree with them; run harrowix-undo again to "
         "finish";
}

int undo(const UndoOptions& options, ProgramShell& shell, size_t* restored) {
  ProgramWorld& world = shell.world();
  Console& console = shell.console();
  const Today& now = shell.today();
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
  Diagnostics quiet(nowhere, kHarrowixUndo.name);
  UndoSetting previewSetting{dry, quiet, now.dayNumber, now.text, config};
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
  UndoSetting setting{world.env, shell.diagnostics(), now.dayNumber, now.text, config};
  const UndoResult outcome = undoLatestRun(setting, users);
  users.close();
  *restored = outcome.restored.size();
  showUndoOutcome(outcome, preview, console);
  if (outcome.interrupted) fatalStop({StopFile::kNone, StopOp::kInterrupted});
  if (outcome.writeFailed) return kNotUndone;
  return outcome.whole() ? kUndoneWhole : kUndoneInPart;
}

}  // namespace

const Program kHarrowixUndo{"harrowix-undo", undoProgress};

int runUndo(const std::vector<std::string>& args, ProgramWorld& world) {
  ProgramShell shell(kHarrowixUndo, world);
  std::string error;
  const std::optional<UndoOptions> options = parseUndoCommandLine(args, &error);
  if (!options) return shell.refuse(error, kUndoUsage);
  if (options->help) return shell.help(kUndoUsage);
  if (options->version) return shell.version();
  size_t restored = 0;
  return shell.run([&] { return undo(*options, shell, &restored); }, [&] { return restored; });
}

}  // namespace harrowix
