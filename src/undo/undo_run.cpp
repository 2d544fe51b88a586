#include "undo/undo_run.h"

#include "base/fatal_stop.h"
#include "bbsfiles/dry_run_env.h"
#include "bbsfiles/link_rule.h"
#include "bbsfiles/system_config.h"
#include "bbsfiles/undo_journal.h"
#include "bbsfiles/written_files.h"
#include "console/console.h"
#include "console/diagnostics.h"
#include "undo/undo_command_line.h"
#include "undo/undo_json.h"
#include "undo/undo_text.h"
#include "weeding/board_account.h"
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
// put back and that a second undo finishes; at a user file or journal too
// large, found before the undo changes anything, that nothing was undone.
// Any other stop's line says nothing of it.
std::string undoProgress(StopOp op, size_t restored) {
  switch (op) {
    case StopOp::kInterrupted:
      return " after " + std::to_string(restored) + (restored == 1 ? " user" : " users") +
             " restored; the index and the user count agree with them; run harrowix-undo again "
             "to finish";
    case StopOp::kTooLarge:
      return "; nothing was undone";
    default:
      return "";
  }
}

// The status of an undo that ran to its end. A Harrowix.DAT that could not
// be written back leaves the run to be undone: a second undo finishes it. A
// log that lost entries does not: the run is undone, and a second undo would
// undo the run before it, so the status is 3 and the line says so.
int undoneStatus(const UndoResult& outcome, Diagnostics& diagnostics) {
  if (outcome.lastRunWriteFailed) return kNotUndone;
  if (outcome.logWriteFailed) {
    diagnostics.report("the run of " + outcome.run.dateText +
                       " is undone, only its log entries are lost; harrowix-undo again would "
                       "undo the run before it");
    return kUndoneInPart;
  }
  return outcome.whole() ? kUndoneWhole : kUndoneInPart;
}

// The file seam of --dry-run for a user who may only read the board: the
// undo's new files (users.tmp, Harrowix.NEW) are made in memory without
// asking whether the user could make them, so the dry run shows what the
// undo puts back rather than stopping where this user could not write.
class AnyoneMayCreate : public EnvWrapper {
 public:
  using EnvWrapper::EnvWrapper;
  bool mayCreateIn(const std::string&) override { return true; }
};

// The undo itself on a seam that keeps every write in memory.
UndoResult previewUndo(Env& env, const SystemConfig& config, const Today& now) {
  DryRunEnv dry(env);
  RecordFile dryUsers = openUserFile(dry, config.paths.userFile);
  NullOutput nowhere;
  Diagnostics quiet(nowhere, kHarrowixUndo.name);
  UndoSetting setting{dry, quiet, now.dayNumber, now.text, config};
  UndoResult preview = undoLatestRun(setting, dryUsers);
  dryUsers.close();
  return preview;
}

int undo(const UndoOptions& options, ProgramShell& shell, size_t* restored) {
  ProgramWorld& world = shell.world();
  Console& console = shell.console();
  const Today& now = shell.today();
  workAsBoardAccount(world.env, world.credentials, shell.diagnostics(),
                     {options.asRoot, !options.list && !options.dryRun, kDefaultLogName});
  if (!options.list) refuseUnsafeConfigLinks(world.env);
  const SystemConfig config = readSystemConfig(world.env, kDefaultLogName);
  if (options.list) {
    const Journal journal = readJournal(world.env, config.paths.undoJournal);
    if (options.json)
      world.output.write(runListJson(journal, config.paths.undoJournal));
    else
      showRunList(journal, config.paths.undoJournal, console);
    return kUndoneWhole;
  }
  // A link the undo would not follow stops it before it opens anything to
  // write.
  refuseUnsafeBoardLinks(world.env, config.paths);
  // The dry run opens every file for reading only and takes no lock; while
  // a run holds the board it stops as the undo would.
  // The files the undo writes, flushed before the journal says it wrote them.
  WrittenFiles written(world.env);
  std::optional<RecordFile> users;
  std::optional<AnyoneMayCreate> readOnly;
  if (options.dryRun) {
    refuseWhileLocked(world.env, config.paths.userFile);
    readOnly.emplace(world.env);
  } else {
    // The lock of a run, held from before the preview to the end.
    users.emplace(openUserFile(written, config.paths.userFile));
  }
  const UndoResult preview =
      previewUndo(readOnly ? static_cast<Env&>(*readOnly) : world.env, config, now);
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
  UndoSetting setting{written, shell.diagnostics(), now.dayNumber, now.text, config, &written};
  const UndoResult outcome = undoLatestRun(setting, *users);
  users->close();
  *restored = outcome.restored.size();
  showUndoOutcome(outcome, preview, console);
  if (outcome.interrupted) fatalStop({StopFile::kNone, StopOp::kInterrupted});
  return undoneStatus(outcome, shell.diagnostics());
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
  return shell.run([&] { return undo(*options, shell, &restored); },
                   [&](StopOp op) { return undoProgress(op, restored); });
}

}  // namespace harrowix
