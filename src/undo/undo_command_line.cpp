/*
 * Turns the arguments of harrowix-undo into flags and holds its usage text. Each argument is
 * compared whole and sets one flag, so repeating an option changes nothing, and the first argument
 * not recognised ends the parse with a message in *error. Nothing is printed or acted on here; the
 * caller decides what help, version or an error leads to.
 */
#include "undo/undo_command_line.h"

namespace harrowix {

const char kUndoUsage[] =
    "Usage: harrowix-undo [--list [--json]] [--dry-run] [--yes] [--board=DIR]\n"
    "                     [--as-root] [--help] [--version]\n"
    "\n"
    "Run in the board's directory (the one that holds Vellomar.dat), or name it with\n"
    "--board. Shows what undoing the most recent harrowix run not yet undone would\n"
    "put back, asks, and puts it back.\n"
    "\n"
    "  --list       the runs in the undo journal, newest first\n"
    "  --json       with --list: the runs as one JSON document, for programs\n"
    "  --dry-run    show what the undo would put back and leave; change nothing\n"
    "  --yes        undo without asking\n"
    "  --board=DIR  work in DIR, the board's directory (also --board DIR)\n"
    "  --as-root    as root, stay root on a board of another account's\n"
    "  --help       show this text (also -h)\n"
    "  --version    show the program's name and version\n";

std::optional<UndoOptions> parseUndoCommandLine(const std::vector<std::string>& args,
                                                std::string* error) {
  UndoOptions options;
  for (const std::string& arg : args) {
    if (arg == "--list") {
      options.list = true;
    } else if (arg == "--json") {
      options.json = true;
    } else if (arg == "--dry-run") {
      options.dryRun = true;
    } else if (arg == "--as-root") {
      options.asRoot = true;
    } else if (arg == "--yes") {
      options.yes = true;
    } else if (arg == "--help" || arg == "-h") {
      options.help = true;
    } else if (arg == "--version") {
      options.version = true;
    } else {
      *error = (!arg.empty() && arg[0] == '-' ? "unknown option " : "unexpected argument ") + arg;
      return std::nullopt;
    }
  }
  // Checked after the loop so that --json may stand before --list. It also comes before the caller
  // looks at the other flags, so --json --help without --list is refused rather than answered with
  // the help.
  if (options.json && !options.list) {
    *error = "--json needs --list: only the list of runs is written as JSON";
    return std::nullopt;
  }
  return options;
}

}  // namespace harrowix
